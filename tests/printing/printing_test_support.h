#pragma once
// Shared pieces of the report tests: charts that look like the window's
// (with the logo drawn as the main window answers a chart's request), a
// preview window built from them, and the poppler tools that read a PDF.

#include "ChartLogo.h"
#include "ChartReport.h"
#include "DeviceConfig.h"
#include "HistoryChartViews.h"
#include "PrintPreviewForm.h"
#include "TestOutput.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace printtest {

// Where pictures for people to look at go.
inline QString OutputPath(const QString& File) {
    return TestOutputFile(File, QStringLiteral("printing"));
}

// A chart with a few lines in strong colours, a colour band as its first
// tool, and the logo drawn when the chart asks (as the main window does).
inline std::unique_ptr<TChart> MakeChart(const QString& Title, std::vector<QColor> Colours) {
    auto chart = std::make_unique<TChart>();
    chart->AddColorBand(Qt::Horizontal, 0)->SetRange(20, 40);
    chart->SetLeftTitle(Title);
    chart->SetBackColor(Qt::black);
    chart->SetAxisColor(Qt::white);
    chart->SetBottomRange(0, 100);
    chart->SetLeftRange(-10, 110);
    int tag = 0;
    for (const QColor& c : Colours) {
        TChartSeries* s = chart->AddSeries(TSeriesKind::Line, tag);
        s->SetColor(c);
        s->SetLineWidth(3);
        for (int x = 0; x <= 100; x += 2)
            s->AddXY(x, 10 + 15 * tag + 20 * ((x / 10) % 2));
        ++tag;
    }
    chart->AddAfterDraw(
        [](TChartCanvas& Canvas) { DrawChartLogo(Canvas.Painter, Canvas.PlotRect, Canvas.Tag); });
    chart->resize(760, 420);
    return chart;
}

inline TDeviceConfig DefaultConfig() {
    TDeviceConfig c{};
    GetDefaultDeviceConfig(c);
    return c;
}

// A report of three pages, or four with a signal page, in a preview window
// that prints into a PDF file in a temporary folder.
struct ReportRig {
    explicit ReportRig(bool WithSignalPage) {
        Config = DefaultConfig();
        FMGraph =
            MakeChart(QStringLiteral("kHz"), {Qt::red, QColor(0xFF, 0x00, 0xFF), QColor(0x00, 0x80, 0x00)});
        Deviation = MakeChart(QStringLiteral("%"), {Qt::blue});
        Power = MakeChart(QStringLiteral("dBr"), {Qt::red});
        TReportSources s;
        s.FMGraph = FMGraph.get();
        s.Deviation = Deviation.get();
        s.Power = Power.get();
        s.Units = QStringLiteral("kHz");
        s.UnitFactor = 1.0;
        s.DeviationInfo = QStringLiteral("Total: 0.2 % over 75.0 kHz");
        s.PowerText = QStringLiteral("Current:0.5 dBr, Average:0.4 dBr, Measure Time:00:01:02");
        s.Stamp = ReportStamp(98.5, QDateTime(QDate(2026, 12, 13), QTime(9, 30, 15)));
        TReportPageInput signal;
        if (WithSignalPage) {
            Signal = MakeChart(QStringLiteral("µV"), {Qt::red, Qt::green});
            TSignalReportState st;
            st.Source = SRC_MPX;
            signal.Chart = Signal.get();
            signal.Legend = SignalLegend(Config, st);
            signal.Header = SignalHeader(st, s.Stamp);
        }
        Stamp = s.Stamp;
        Form = std::make_unique<TPrintPreviewForm>();
        Form->OnPrintFailed = [this](const QString& Reason) { Failures << Reason; };
        Form->AskPdfFileName = [] { return QString(); };
        BuildReport(*Form, ReportPages(s, Config, signal));
        Form->SelectPrinter(TPrintPreviewForm::PdfPrinterName());
        Pdf = Dir.filePath(QStringLiteral("report.pdf"));
        Form->SetPdfFileName(Pdf);
    }

    TDeviceConfig Config{};
    std::unique_ptr<TChart> FMGraph, Deviation, Power, Signal;
    std::unique_ptr<TPrintPreviewForm> Form;
    QTemporaryDir Dir;
    QString Pdf;
    QString Stamp;
    QStringList Failures;
};

// The output of a poppler tool (empty when it failed).
inline QString Tool(const QString& Program, const QStringList& Args) {
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int PdfPageCount(const QString& Pdf) {
    const QString info = Tool(QStringLiteral("pdfinfo"), {Pdf});
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// The text of one page (1-based), or of every page with Page 0.
inline QString PdfText(const QString& Pdf, int Page = 0) {
    QStringList args;
    if (Page > 0)
        args << QStringLiteral("-f") << QString::number(Page) << QStringLiteral("-l")
             << QString::number(Page);
    args << Pdf << QStringLiteral("-");
    return Tool(QStringLiteral("pdftotext"), args);
}

// Renders every page with pdftoppm into PNG files next to OutputPath(Stem)
// and returns them as images.
inline std::vector<QImage> PdfPages(const QString& Pdf, const QString& Stem, int Dpi = 60) {
    const QString prefix = OutputPath(Stem);
    Tool(QStringLiteral("pdftoppm"),
         {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(Dpi), Pdf, prefix});
    std::vector<QImage> pages;
    QDir dir(QFileInfo(prefix).absolutePath());
    const QStringList files =
        dir.entryList({QFileInfo(prefix).fileName() + QStringLiteral("-*.png")}, QDir::Files, QDir::Name);
    for (const QString& f : files)
        pages.emplace_back(dir.filePath(f));
    return pages;
}

// Pixels of this colour (within Tolerance per channel).
inline int CountColour(const QImage& Image, QColor Colour, int Tolerance = 12) {
    int n = 0;
    const QImage img = Image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            if (std::abs(qRed(p) - Colour.red()) <= Tolerance &&
                std::abs(qGreen(p) - Colour.green()) <= Tolerance &&
                std::abs(qBlue(p) - Colour.blue()) <= Tolerance)
                ++n;
        }
    }
    return n;
}

// The largest channel spread of any pixel: 0 for a grey picture.
inline int MaxSaturation(const QImage& Image) {
    int worst = 0;
    const QImage img = Image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
            const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
            worst = std::max(worst, hi - lo);
        }
    }
    return worst;
}

} // namespace printtest
