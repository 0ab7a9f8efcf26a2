#pragma once

// A new office loads the code that reads and writes a workbook format only
// when it meets the first workbook of that format: about 0.1 s of the first
// open of a click. A spare office does that while it waits instead.

namespace excel::uno {

class OfficeSession;

// Writes and reads a small workbook of each format the program works in
// (.xlsx, .xls), in a folder of its own that is removed afterwards. Nothing
// of it stays in the office: the workbooks are closed, none is in the
// session's list. Best effort: an office that fails here is left as it is,
// and one that died is found by the spare's probe.
void WarmUp(OfficeSession& session);

}  // namespace excel::uno
