// For the user guide's pictures (scripts/screenshots.sh):
//
//   sample_shop_pictures run SHOP OUT
//     opens the window in the sample shop SHOP (Russian regional formats, as
//     the guide shows), clicks the four operation buttons in turn and copies
//     the planogram before the run and after each planogram operation into
//     OUT as planogram-1-before.xlsx, planogram-2-kept.xlsx and
//     planogram-3-filled.xlsx, the two reports as report-stock.xlsx and
//     report-range.xlsx, and a picture of the window after each run. Fails
//     when any run shows a box.
//
//   sample_shop_pictures trim PNG...
//     cuts the white margins off pictures of printed pages.

#include "SampleShop.h"

#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "app/log/Clock.h"
#include "excel/ExcelCom.h"
#include "excel/uno/LibreOfficeServer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>

namespace {

bool Trim(const QString& path) {
    const QImage image(path);
    if (image.isNull()) return false;
    const QRgb white = qRgb(255, 255, 255);
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (white & 0xFFFFFF)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return true;
    const int margin = 8;
    const QRect content = QRect(QPoint(left, top), QPoint(right, bottom))
                              .adjusted(-margin, -margin, margin, margin)
                              .intersected(image.rect());
    return image.copy(content).save(path);
}

bool Copy(const QString& from, const QString& to) {
    QFile::remove(to);
    if (QFile::copy(from, to)) return true;
    std::fprintf(stderr, "cannot copy %s\n", qPrintable(from));
    return false;
}

int Run(const QString& shop, const QString& out) {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    app::Dialogs::setUnattended(true);
    app::InstallRussianQtTexts();
    excel::uno::RegisterLibreOfficeServer();
    sampleshop::ShellRecorder shell;  // nothing opens on the desktop
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &shell, "open");
    const excel::GlobalExcelScope globalExcel;

    app::TForm1 form(app::Clock::system(), shop);
    form.show();
    const QDir dir(out);
    bool ok = Copy(form.E_planogram->text(), dir.filePath(QStringLiteral("planogram-1-before.xlsx")));
    struct Step {
        QPushButton* button;
        int page;
        const char* picture;
        QString result;
        const char* copy;
    };
    const Step steps[] = {
        {form.Button3, 2, "run-1-keep.png", form.E_result->text(), "planogram-2-kept.xlsx"},
        {form.Button5, 2, "run-2-fill.png", form.E_result->text(), "planogram-3-filled.xlsx"},
        {form.Button6, 3, "run-3-stock.png", form.E_resultList->text(), "report-stock.xlsx"},
        {form.Button12, 0, "run-4-range.png", form.E_resultRange->text(), "report-range.xlsx"},
    };
    for (const Step& step : steps) {
        form.PageControl1->setCurrentIndex(step.page);
        QApplication::processEvents();
        step.button->click();
        QApplication::processEvents();
        for (const app::DialogRequest& box : app::Dialogs::takeShown()) {
            std::fprintf(stderr, "%s showed: %s\n", qPrintable(step.button->objectName()), qPrintable(box.text));
            ok = false;
        }
        ok = Copy(step.result, dir.filePath(QLatin1String(step.copy))) && ok;
        ok = form.grab().save(dir.filePath(QLatin1String(step.picture))) && ok;
    }
    form.close();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("run")) return Run(args[2], args[3]);
    if (args.size() >= 3 && args[1] == QLatin1String("trim")) {
        for (int i = 2; i < args.size(); ++i)
            if (!Trim(args[i])) return 1;
        return 0;
    }
    std::fprintf(stderr, "usage: %s run SHOP OUT | trim PNG...\n", argv[0]);
    return 2;
}
