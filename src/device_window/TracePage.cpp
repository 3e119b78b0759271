#include "TracePage.h"

#include "ChartPlaceholder.h"
#include "PageParts.h"
#include "lang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TTracePage::TTracePage(TTraceKind Kind, QWidget* Parent) : QWidget(Parent), FKind(Kind) {
    auto* h = new QHBoxLayout(this);
    const char* caption = Kind == TTraceKind::Oscilloscope  ? "Oscilloscope"
                          : Kind == TTraceKind::MPXSpectrum ? "MPX Spectrum"
                                                            : "RF Spectrum";
    FChart = new TChartPlaceholder(lang::tr(QString::fromUtf8(caption)), this);
    h->addWidget(FChart, 1);
    auto* side = new QVBoxLayout;

    auto* sig = pageparts::Frame(lang::tr("Signal"), this);
    auto* sg = new QGridLayout(sig);
    FSourceBox = new QCheckBox(lang::tr("Source"), sig);
    FSourceBox->setChecked(true);
    QStringList sources;
    for (int s = SRC_IF; s <= SRC_LMR; ++s) {
        if ((Kind == TTraceKind::MPXSpectrum && s == SRC_IF) ||
            (Kind == TTraceKind::RFSpectrum && s == SRC_MPX))
            continue;
        sources << lang::tr(EnumText(SRC_NAMES, static_cast<unsigned>(s)));
    }
    FSourceList = pageparts::Combo(sig, sources, lang::tr("Source"));
    FSourceList->setObjectName(QStringLiteral("cbSRC"));
    sg->addWidget(FSourceBox, 0, 0);
    sg->addWidget(FSourceList, 0, 1);
    int row = 1;
    if (Kind == TTraceKind::Oscilloscope) {
        FTriggerList =
            pageparts::Combo(sig, {lang::tr("Off"), lang::tr("Rise"), lang::tr("Fall")}, lang::tr("Trigger"));
        FTriggerList->setObjectName(QStringLiteral("cbTrigDir"));
        sg->addWidget(new QLabel(lang::tr("Trigger"), sig), row, 0);
        sg->addWidget(FTriggerList, row++, 1);
    } else {
        QStringList windows;
        for (int w = 0; w < FFTWIN_COUNT; ++w)
            windows << lang::tr(EnumText(FFTWIN_NAMES, static_cast<unsigned>(w)));
        FWindowList = pageparts::Combo(sig, windows, lang::tr("Window"));
        FWindowList->setObjectName(QStringLiteral("cbWIN"));
        sg->addWidget(new QLabel(lang::tr("Window"), sig), row, 0);
        sg->addWidget(FWindowList, row++, 1);
    }
    FAverageBox = new QCheckBox(lang::tr("Average"), sig);
    FAverageList = pageparts::Combo(sig,
                                    {lang::tr("Off"), QStringLiteral("5"), QStringLiteral("10"),
                                     QStringLiteral("20"), QStringLiteral("50"), lang::tr("Infinity")},
                                    lang::tr("Averaging"));
    FAverageList->setObjectName(QStringLiteral("cbxAvg"));
    if (Kind == TTraceKind::Oscilloscope) {
        FAverageBox->setEnabled(false);
        FAverageList->setEnabled(false);
    }
    sg->addWidget(FAverageBox, row, 0);
    sg->addWidget(FAverageList, row++, 1);
    FMaxBox = new QCheckBox(lang::tr("Max"), sig);
    FMinBox = new QCheckBox(lang::tr("Min"), sig);
    sg->addWidget(FMaxBox, row, 0);
    sg->addWidget(FMinBox, row, 1);
    side->addWidget(sig);

    auto* mk = pageparts::Frame(lang::tr("Markers"), this);
    auto* mg = new QGridLayout(mk);
    QStringList snaps = {lang::tr("Source"), lang::tr("Minimum"), lang::tr("Maximum"), lang::tr("Average")};
    if (Kind == TTraceKind::Oscilloscope)
        snaps << lang::tr("Trigger");
    for (size_t i = 0; i < 2; ++i) {
        FMarkers[i] = new QCheckBox(QString::number(i + 1), mk);
        FMarkerSnap[i] =
            pageparts::Combo(mk, snaps, lang::tr("Marker") + QLatin1Char(' ') + QString::number(i + 1));
        FMarkerSnap[i]->setObjectName(QStringLiteral("cbMarkerSnap%1").arg(i));
        mg->addWidget(FMarkers[i], static_cast<int>(i), 0);
        mg->addWidget(FMarkerSnap[i], static_cast<int>(i), 1);
    }
    side->addWidget(mk);
    side->addWidget(pageparts::ZoomFrame(this, FAutoZoom, FZoomIn, FCenter, FZoomOut));
    side->addStretch(1);
    h->addLayout(side);

    // A new source or analysis window: the page's request is sent again.
    auto chosen = [this] {
        FAutoZoom->setChecked(true);
        const E_SRC src = SelectedSource();
        if (FKind == TTraceKind::MPXSpectrum)
            FChart->SetLeftAxisTitle(QStringLiteral("dBr"));
        else if (FKind == TTraceKind::RFSpectrum)
            FChart->SetLeftAxisTitle(src == SRC_IF ? QStringLiteral("dBµV") : QStringLiteral("dBr"));
        emit ChoiceChanged(src, SelectedWindow());
    };
    connect(FSourceList, &QComboBox::activated, this, chosen);
    if (FWindowList != nullptr)
        connect(FWindowList, &QComboBox::activated, this, chosen);
}

E_SRC TTracePage::SourceOf(int Index) const {
    if (Index < 0)
        Index = 0;
    switch (FKind) {
    case TTraceKind::Oscilloscope:
        return static_cast<E_SRC>(Index);
    case TTraceKind::MPXSpectrum:
        return static_cast<E_SRC>(Index + 1);
    case TTraceKind::RFSpectrum:
        return Index == 0 ? SRC_IF : static_cast<E_SRC>(Index + 1);
    }
    return SRC_IF;
}

E_SRC TTracePage::SelectedSource() const {
    return SourceOf(FSourceList->currentIndex());
}

E_FFTWIN TTracePage::SelectedWindow() const {
    const int i = FWindowList != nullptr ? FWindowList->currentIndex() : 0;
    return static_cast<E_FFTWIN>(i < 0 ? 0 : i);
}

void TTracePage::ResetForShow() {
    if (FKind == TTraceKind::Oscilloscope) {
        FSourceList->setCurrentIndex(0);
        FAutoZoom->setChecked(true);
        FChart->SetLeftAxisTitle(QStringLiteral("µV"));
        FChart->SetBottomFormat(QStringLiteral("#,##0.### ms"));
        return;
    }
    FAverageBox->setChecked(true);
    FSourceBox->setChecked(false);
    FSourceList->setCurrentIndex(0);
    FAutoZoom->setChecked(true);
    FChart->SetLeftAxisTitle(FKind == TTraceKind::MPXSpectrum ? QStringLiteral("dBr")
                                                              : QStringLiteral("dBµV"));
    FAverageList->setCurrentIndex(3);
    FChart->SetBottomFormat(QStringLiteral("#,##0.### kHz"));
}

void TTracePage::ShowChoice(const TTraceChoice& Choice) {
    for (int i = 0; i < FSourceList->count(); ++i) {
        if (SourceOf(i) == Choice.Source) {
            FSourceList->setCurrentIndex(i);
            return;
        }
    }
}

void TTracePage::SetDeviationUnits(const QString& Units, bool Converted) {
    const int src = FSourceList->currentIndex();
    if (FKind == TTraceKind::Oscilloscope && (src == 1 || src == 2))
        FChart->SetLeftAxisTitle(Converted ? Units : QStringLiteral("kHz"));
}

TSignalSet TTracePage::DisplaySet(TSignalCollector& Collector) {
    TSignalSet set = 0;
    if (FKind != TTraceKind::Oscilloscope) {
        if (FSourceBox->isChecked())
            set |= SigBit(stRAW);
        if (FAverageBox->isChecked())
            set |= SigBit(stAverage);
        if (FMaxBox->isChecked())
            set |= SigBit(stMaximum);
        if (FMinBox->isChecked())
            set |= SigBit(stMinimum);
        Collector.SetUseTrigger(false);
        Collector.SetTriggerDir(trgdRise);
        Collector.SetAvgThr(FAverageList->currentIndex());
        if (set == 0) {
            set = SigBit(stRAW);
            FSourceBox->setChecked(true);
        }
        return set;
    }
    if (FSourceBox->isChecked())
        set |= SigBit(stRAW) | SigBit(stTrigger);
    if (FAverageBox->isChecked())
        set |= SigBit(stAverage);
    if (FMaxBox->isChecked())
        set |= SigBit(stMaximum);
    if (FMinBox->isChecked())
        set |= SigBit(stMinimum);
    const int trig = FTriggerList->currentIndex();
    if (trig > 0) {
        Collector.SetTriggerValue(0);
        Collector.SetTriggerX(0);
        Collector.SetTriggerY(0);
        set &= static_cast<TSignalSet>(~SigBit(stRAW));
    } else {
        set &= static_cast<TSignalSet>(~SigBit(stTrigger));
    }
    Collector.SetUseTrigger(trig > 0);
    Collector.SetTriggerDir(trig == 2 ? trgdFall : trgdRise);
    Collector.SetAvgThr(FAverageList->currentIndex());
    // The source trace takes effect with the next frame.
    if ((set & (SigBit(stAverage) | SigBit(stMaximum) | SigBit(stMinimum))) == 0)
        FSourceBox->setChecked(true);
    return set;
}
