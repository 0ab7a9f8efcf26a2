// Takes a picture of each page of the main window, as a user sees it on a
// desktop: scripts/screenshots.sh runs it under Xvfb.
// Usage: window_screenshots <output directory>

#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "support/SettableClock.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    app::Dialogs::setUnattended(true);
    app::InstallRussianQtTexts();

    // A shop folder with a few formulas, so that the pages show what they hold.
    QTemporaryDir shop;
    QFile settings(QDir(shop.path()).filePath(QStringLiteral("settings.ini")));
    if (!settings.open(QIODevice::WriteOnly)) return 1;
    settings.write(
        "[Open]\nPlanogram=/home/shop/Витрина.xlsx\nSklad=/home/shop/Склад/остатки.xls\n"
        "Price=/home/shop/Цены.xlsx\nDir=/home/shop/Склад\nDirReport=/home/shop/Продажи\n"
        "[Save]\nResultPlanogram=/home/shop/Витрина новая.xlsx\n"
        "ResultSklad=/home/shop/Изменения склада.xlsx\nResultRange=/home/shop/Продажи за неделю.xlsx\n"
        "[Formula]\nCount=3\nItem1=C>10,R<100=>-5\nColor1=00FFFF\nItem2=P>=0.05=>10\nColor2=0000FF\n"
        "Item3=S<0.01=>-15\nColor3=00FF00\n");
    settings.close();

    const testsupport::SettableClock clock(QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    app::TForm1 form(clock, QDir::toNativeSeparators(shop.path()));
    form.E_Formula->setText(QStringLiteral("C>5=>-10"));
    form.show();

    const char* const names[] = {"range", "formulas", "planogram", "stock"};
    for (int page = 0; page < form.PageControl1->count(); ++page) {
        form.PageControl1->setCurrentIndex(page);
        if (page == 1) form.L_Formula->setCurrentRow(1);
        QApplication::processEvents();
        const QString file =
            out.filePath(QStringLiteral("window-%1-%2.png").arg(page + 1).arg(QLatin1String(names[page])));
        if (!form.grab().save(file)) return 1;
        std::printf("%s\n", qPrintable(file));
    }

    // Wider: the edit boxes and the list widen, the small buttons keep right.
    form.resize(460, form.height());
    form.PageControl1->setCurrentIndex(1);
    QApplication::processEvents();
    const QString wide = out.filePath(QStringLiteral("window-wide-formulas.png"));
    if (!form.grab().save(wide)) return 1;
    std::printf("%s\n", qPrintable(wide));

    // The calendar and the colour dialog as they open from the window.
    app::Dialogs::setUnattended(false);
    bool saved = true;
    const auto grabNextModal = [&](const QString& name) {
        QTimer::singleShot(300, [&, name] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) {
                saved = false;
                return;
            }
            const QString file = out.filePath(name);
            saved = saved && modal->grab().save(file);
            std::printf("%s\n", qPrintable(file));
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
    };
    form.ClndrDlg.Date = QDate(2024, 2, 23);
    grabNextModal(QStringLiteral("dialog-calendar.png"));
    form.ClndrDlg.Execute(&form);
    grabNextModal(QStringLiteral("dialog-colour.png"));
    form.ColorDlg.Execute(&form);
    return saved ? 0 : 1;
}
