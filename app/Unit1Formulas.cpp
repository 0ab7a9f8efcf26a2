// The formula page's handlers: the list editor's buttons, the colour swatch
// and the filter on what is typed into E_Formula. The list box shows the
// lines, FormulaColors keeps one colour per line; every edit moves a line
// and its colour together.

#include "Unit1.h"

#include "app/ColorValue.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>

#include <memory>

namespace app {

namespace {

// The selected line of a list, -1 without one. The current row is no
// substitute: it stays set when no line is shown selected (after a click on
// the empty part of the list, a Ctrl+click, or on taking the focus).
int selectedRow(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

// Keys that edit or move in a line edit rather than type a character. Some
// carry a control character as their text (Delete gives "\x7f" on X11), which
// the formula filter would take for a typed one.
bool isEditingKey(int key) {
    switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: return false;
    }
}

}  // namespace

formula::FormulaListEditor TForm1::formulaEditor() const {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(L_Formula->count()));
    for (int i = 0; i < L_Formula->count(); ++i) lines.push_back(L_Formula->item(i)->text().toStdString());
    formula::FormulaListEditor editor(std::move(lines), FormulaColors);
    editor.select(selectedRow(L_Formula));
    return editor;
}

void TForm1::showFormulas(const formula::FormulaListEditor& editor) {
    const auto& lines = editor.lines();
    while (L_Formula->count() > static_cast<int>(lines.size())) delete L_Formula->takeItem(L_Formula->count() - 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString text = QString::fromStdString(lines[i]);
        if (static_cast<int>(i) < L_Formula->count()) {
            if (L_Formula->item(static_cast<int>(i))->text() != text)
                L_Formula->item(static_cast<int>(i))->setText(text);
        } else {
            L_Formula->addItem(text);
        }
    }
    FormulaColors = editor.colors();
    L_Formula->setCurrentRow(editor.selected());
    if (editor.selected() < 0) L_Formula->clearSelection();
}

void TForm1::setSwatch(std::int32_t color) {
    QPalette palette = Btn->palette();
    palette.setColor(QPalette::Base, ColorFromValue(color));
    Btn->setPalette(palette);
}

void TForm1::Button13Click() {
    formula::FormulaListEditor editor = formulaEditor();
    editor.add(E_Formula->text().toStdString());
    showFormulas(editor);
}

void TForm1::Button14Click() {
    formula::FormulaListEditor editor = formulaEditor();
    const bool nowEmpty = editor.removeSelected();
    showFormulas(editor);
    if (nowEmpty) Btn->setPalette(QPalette());  // the platform's default colour
}

void TForm1::Button15Click() {
    formula::FormulaListEditor editor = formulaEditor();
    editor.moveUp();
    showFormulas(editor);
}

void TForm1::Button16Click() {
    formula::FormulaListEditor editor = formulaEditor();
    editor.moveDown();
    showFormulas(editor);
}

void TForm1::Button17Click() {
    formula::FormulaListEditor editor = formulaEditor();
    editor.replace(E_Formula->text().toStdString());
    showFormulas(editor);
}

void TForm1::L_FormulaClick() {
    const int row = selectedRow(L_Formula);
    if (row < 0 || row >= L_Formula->count()) return;
    E_Formula->setText(L_Formula->item(row)->text());
    if (row < static_cast<int>(FormulaColors.size())) setSwatch(FormulaColors[static_cast<std::size_t>(row)]);
}

void TForm1::E_FormulaKeyPress(QChar& key) {
    const char32_t kept = formula::FilterFormulaKey(key.unicode());
    key = kept ? QChar(static_cast<char16_t>(kept)) : QChar();
}

// The dialog opens on the colour last confirmed in it, not on the line's.
void TForm1::BtnClick() {
    formula::FormulaListEditor editor = formulaEditor();
    if (editor.selected() < 0) return;
    if (!ColorDlg.Execute(this)) return;
    setSwatch(ColorDlg.Color);
    editor.setSelectedColor(ColorDlg.Color);
    showFormulas(editor);
}

void TForm1::BtnEnter() { L_Formula->setFocus(); }

// Typed characters are filtered in eventFilter below, as they are typed.
void TForm1::connectFormulaEditing() {
    E_Formula->installEventFilter(this);
    // What no key press shows (a paste, an input method's text, a character
    // beyond U+FFFF) is judged once it is in the box: textEdited comes before
    // textChanged, so `shown` still holds the text before the edit.
    auto shown = std::make_shared<QString>();
    connect(E_Formula, &QLineEdit::textChanged, this, [this, shown] { *shown = E_Formula->text(); });
    connect(E_Formula, &QLineEdit::textEdited, this, [this, shown](const QString& now) {
        const formula::FilteredEdit kept = formula::FilterFormulaEdit(shown->toStdU32String(), now.toStdU32String());
        const QString text = QString::fromStdU32String(kept.text);
        if (text == now) return;
        E_Formula->setText(text);
        E_Formula->setCursorPosition(
            static_cast<int>(QString::fromStdU32String(kept.text.substr(0, kept.cursor)).size()));
    });
    Btn->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == E_Formula && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only typed characters go through the filter: focus moves, editing
        // and cursor keys and shortcuts (copy, paste, select all) keep working.
        if (key->text().size() != 1 || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
            isEditingKey(key->key()) || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const QChar typed = key->text().front();
        QChar filtered = typed;
        E_FormulaKeyPress(filtered);
        if (filtered.isNull()) return true;
        if (filtered == typed) return false;
        E_Formula->insert(QString(filtered));
        return true;
    }
    if (watched == Btn) {
        if (event->type() == QEvent::FocusIn) runHandler(&TForm1::BtnEnter);
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            runHandler(&TForm1::BtnClick);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace app
