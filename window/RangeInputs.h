#pragma once

// The window's texts that a range load reads, for the two runs that load a
// range (the range report and the price update).

#include "tables/RangeLoading.h"
#include "window/OperationWindow.h"

namespace operations {

// The range page's dates, sales directory and extension, and the price
// workbook.
inline tables::RangeInputs RangeInputsOf(const WindowTexts& texts) {
    return {texts.DateStart, texts.DateFinish, texts.E_dirData2, texts.CBDate2, texts.E_price};
}

}  // namespace operations
