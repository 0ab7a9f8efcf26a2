/*
 * Splits text just after its last separator; with none, cut stays -1 and everything becomes the
 * fileName.
 */
#include "PickerPath.h"

namespace app {

PickerPath SplitPickerPath(const QString& text) {
    qsizetype cut = -1;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u'\\' || c == u'/' || c == u':') {
            cut = i;
            break;
        }
    }
    return {text.left(cut + 1), text.mid(cut + 1)};
}

}  // namespace app
