#pragma once

// How a file picker opens on the text of its edit box.

#include <QString>

namespace app {

struct PickerPath {
    QString directory;  // up to and including the last separator; empty without one
    QString fileName;   // the rest
};

// Splits at the last backslash, slash or drive colon.
PickerPath SplitPickerPath(const QString& text);

}  // namespace app
