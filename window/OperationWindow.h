#pragma once

// What an operation needs of the main window: reporting and the shell (the
// run frame's host), the progress bar, the price update button, and the
// texts of the controls as they stand at the moment of the click.

#include "excel/Reporter.h"
#include "tables/ProgressBar.h"

#include <cstdint>
#include <string>
#include <vector>

namespace operations {

class OperationWindow : public excel::RunHost, public tables::ProgressBar {
public:
    virtual void SetButton5Enabled(bool enabled) = 0;
};

// Control texts read at the click, UTF-8 and untrimmed.
struct WindowTexts {
    std::string E_planogram, E_sklad, E_price, E_result;
    std::string E_dirData, E_dirData2, E_resultList, E_resultRange;
    std::string DateOne, DateTwo, DateStart, DateFinish;  // date label captions
    std::string CBDate, CBDate2;                          // chosen extensions, e.g. ".xlsx"
    std::vector<std::string> formulas;                    // lines of L_Formula
    std::vector<std::int32_t> formulaColors;              // FormulaColors
};

}  // namespace operations
