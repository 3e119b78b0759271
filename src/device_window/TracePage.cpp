/*
 * One page class serves three trace kinds: oscilloscope, MPX spectrum and RF spectrum. The kind,
 * fixed at construction, chooses the chart's name, whether the signal frame offers a trigger or an
 * analysis-window list, which sources are listed, and the axis units and formats. A user's choice
 * of source or window runs through SourceChosen and leaves the page as ChoiceChanged. DisplaySet
 * sets up the collector's trigger and averaging and returns the series to draw, and Redraw takes
 * that set, fills the chart and keeps the data extent that the zoom control and auto zoom use.
 */
#include "TracePage.h"

#include "Accessibility.h"
#include "PageParts.h"
#include "TraceChart.h"
#include "ZoomControl.h"
#include "lang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// RFSpectrum breaks out to the return after the switch, so any other value of Kind gets "RF
// Spectrum" as well.
const char* PageCaption(TTraceKind Kind) {
    switch (Kind) {
    case TTraceKind::Oscilloscope:
        return "Oscilloscope";
    case TTraceKind::MPXSpectrum:
        return "MPX Spectrum";
    case TTraceKind::RFSpectrum:
        break;
    }
    return "RF Spectrum";
}

const char* ChartName(TTraceKind Kind) {
    switch (Kind) {
    case TTraceKind::Oscilloscope:
        return "chOscilloscope";
    case TTraceKind::MPXSpectrum:
        return "chMPX";
    case TTraceKind::RFSpectrum:
        break;
    }
    return "chFFT";
}

} // namespace

TTracePage::TTracePage(TTraceKind Kind, QWidget* Parent) : QWidget(Parent), FKind(Kind) {
    auto* h = new QHBoxLayout(this);
    // The flag tells the chart whether it serves the oscilloscope.
    FChart = new TTraceChart(Kind == TTraceKind::Oscilloscope, this);
    FChart->setObjectName(QString::fromLatin1(ChartName(Kind)));
    // Assistive technology reads the chart's readout text, and the ReadoutsChanged connection
    // below tells it each time that text changes.
    FChartReadout = std::make_unique<TAccessibleDisplay>(FChart, QAccessible::Chart,
                                                         [this] { return FChart->ReadoutText(); });
    connect(FChart, &TTraceChart::ReadoutsChanged, this, [this] { FChartReadout->Changed(); });
    h->addWidget(FChart, 1);
    auto* side = new QVBoxLayout;

    auto* sig = pageparts::Frame(lang::tr("Signal"), this);
    BuildSignalFrame(sig);
    side->addWidget(sig);
    auto* mk = pageparts::Frame(lang::tr("Markers"), this);
    BuildMarkersFrame(mk);
    side->addWidget(mk);
    // The zoom control reads FExtent, which only Redraw updates.
    FZoom = new TZoomControl(
        FChart, [this] { return FExtent; }, this);
    side->addWidget(FZoom);
    side->addStretch(1);
    h->addLayout(side);

    // Whatever moves the axes by hand ends the automatic fitting, or the
    // next frame would undo it.
    connect(FChart, &TJogChart::Jogged, this, &TTracePage::Jogged);
    connect(FChart, &TJogChart::Navigated, this, [this] { SetAutoZoom(false); });

    FChart->SetBottomFormat(FKind == TTraceKind::Oscilloscope ? QStringLiteral("#,##0.### ms")
                                                              : QStringLiteral("#,##0.### kHz"));
    FChart->SetLeftFormat(QStringLiteral("#,##0.###"));
    // ShowSourceTexts reads FSourceList, so it must come after BuildSignalFrame.
    ShowSourceTexts();
}

TTracePage::~TTracePage() = default;

void TTracePage::BuildSignalFrame(QWidget* Frame) {
    auto* sg = new QGridLayout(Frame);
    FSourceBox = new QCheckBox(lang::tr("Source"), Frame);
    FSourceBox->setObjectName(QStringLiteral("chkSource"));
    FSourceBox->setChecked(true);
    QStringList sources;
    // The MPX spectrum leaves out SRC_IF and the RF spectrum leaves out SRC_MPX. SourceOf undoes
    // these gaps by index offset, so the two must change together.
    for (int s = SRC_IF; s <= SRC_LMR; ++s) {
        if ((FKind == TTraceKind::MPXSpectrum && s == SRC_IF) ||
            (FKind == TTraceKind::RFSpectrum && s == SRC_MPX))
            continue;
        sources << lang::tr(EnumText(SRC_NAMES, static_cast<unsigned>(s)));
    }
    FSourceList = pageparts::Combo(Frame, sources, lang::tr("Source"));
    FSourceList->setObjectName(QStringLiteral("cbSRC"));
    sg->addWidget(FSourceBox, 0, 0);
    sg->addWidget(FSourceList, 0, 1);
    int row = 1;
    // Only one of FTriggerList and FWindowList is created; the other stays nullptr, and later code
    // checks for that.
    if (FKind == TTraceKind::Oscilloscope) {
        FTriggerList = pageparts::Combo(Frame, {lang::tr("Off"), lang::tr("Rise"), lang::tr("Fall")},
                                        lang::tr("Trigger"));
        FTriggerList->setObjectName(QStringLiteral("cbTrigDir"));
        sg->addWidget(new QLabel(lang::tr("Trigger"), Frame), row, 0);
        sg->addWidget(FTriggerList, row++, 1);
    } else {
        QStringList windows;
        for (int w = 0; w < FFTWIN_COUNT; ++w)
            windows << lang::tr(EnumText(FFTWIN_NAMES, static_cast<unsigned>(w)));
        FWindowList = pageparts::Combo(Frame, windows, lang::tr("Window"));
        FWindowList->setObjectName(QStringLiteral("cbWIN"));
        sg->addWidget(new QLabel(lang::tr("Window"), Frame), row, 0);
        sg->addWidget(FWindowList, row++, 1);
    }
    FAverageBox = new QCheckBox(lang::tr("Average"), Frame);
    FAverageBox->setObjectName(QStringLiteral("chkAverage"));
    // Index 0 is "Off", indices 1 to 4 are 5, 10, 20 and 50, and 5 is "Infinity". DisplaySet
    // passes the index itself to SetAvgThr.
    FAverageList = pageparts::Combo(Frame,
                                    {lang::tr("Off"), QStringLiteral("5"), QStringLiteral("10"),
                                     QStringLiteral("20"), QStringLiteral("50"), lang::tr("Infinity")},
                                    lang::tr("Averaging"));
    FAverageList->setObjectName(QStringLiteral("cbxAvg"));
    sg->addWidget(FAverageBox, row, 0);
    sg->addWidget(FAverageList, row++, 1);
    FMaxBox = new QCheckBox(lang::tr("Max"), Frame);
    FMaxBox->setObjectName(QStringLiteral("chkMax"));
    FMinBox = new QCheckBox(lang::tr("Min"), Frame);
    FMinBox->setObjectName(QStringLiteral("chkMin"));
    sg->addWidget(FMaxBox, row, 0);
    sg->addWidget(FMinBox, row, 1);

    // The signals only fire on later changes, so the enabling rules are applied once here for the
    // starting indices.
    if (FTriggerList != nullptr) {
        connect(FTriggerList, &QComboBox::currentIndexChanged, this, &TTracePage::TriggerChosen);
        TriggerChosen(FTriggerList->currentIndex());
    }
    connect(FAverageList, &QComboBox::currentIndexChanged, this, &TTracePage::AveragingChosen);
    AveragingChosen(FAverageList->currentIndex());
    // activated fires only on a user's choice and not on setCurrentIndex, so ResetForShow and
    // ShowChoice can move the lists without emitting ChoiceChanged.
    connect(FSourceList, &QComboBox::activated, this, &TTracePage::SourceChosen);
    if (FWindowList != nullptr)
        connect(FWindowList, &QComboBox::activated, this, &TTracePage::SourceChosen);
}

void TTracePage::BuildMarkersFrame(QWidget* Frame) {
    auto* mg = new QGridLayout(Frame);
    // The oscilloscope adds "Trigger" as a fifth snap entry.
    QStringList snaps = {lang::tr("Source"), lang::tr("Minimum"), lang::tr("Maximum"), lang::tr("Average")};
    if (FKind == TTraceKind::Oscilloscope)
        snaps << lang::tr("Trigger");
    for (int i = 0; i < 2; ++i) {
        const auto k = static_cast<size_t>(i);
        const QString marker = lang::tr("Marker") + QLatin1Char(' ') + QString::number(i + 1);
        FMarkers[k] = new QCheckBox(QString::number(i + 1), Frame);
        FMarkers[k]->setObjectName(QStringLiteral("chkMkr%1").arg(i + 1));
        FMarkers[k]->setAccessibleName(marker);
        FMarkerSnap[k] = pageparts::Combo(Frame, snaps, marker + QLatin1Char(' ') + lang::tr("reads"));
        FMarkerSnap[k]->setObjectName(QStringLiteral("cbMarkerSnap%1").arg(i));
        mg->addWidget(FMarkers[k], i, 0);
        mg->addWidget(FMarkerSnap[k], i, 1);
        // The marker index is captured by value, so each lambda drives its own marker, 0 or 1.
        connect(FMarkers[k], &QCheckBox::toggled, this, [this, i](bool on) { FChart->SetMarkerOn(i, on); });
        connect(FMarkerSnap[k], &QComboBox::currentIndexChanged, this, [this, i](int entry) {
            FChart->SetMarkerSnap(i, entry, FMarkerSnap[static_cast<size_t>(i)]->itemText(entry));
        });
    }
}

// Off (index 0) forces averaging back to Off and disables its list. Calling AveragingChosen
// afterwards then unchecks and disables the Average box, and it also re-enables the box when a
// trigger is chosen again.
void TTracePage::TriggerChosen(int Index) {
    // Averaging on the oscilloscope follows the trigger point: without a
    // trigger there is nothing to align the frames on.
    const bool on = Index > 0;
    if (!on)
        FAverageList->setCurrentIndex(0);
    FAverageList->setEnabled(on);
    AveragingChosen(FAverageList->currentIndex());
}

// Averaging set to Off unchecks and disables the Average box, so no average trace can be asked
// for.
void TTracePage::AveragingChosen(int Index) {
    const bool on = Index > 0;
    if (!on)
        FAverageBox->setChecked(false);
    FAverageBox->setEnabled(on);
}

void TTracePage::SourceChosen() {
    // A new source or analysis window: the request is sent again, the axes
    // follow the new traces, and the markers start again from 0.
    SetAutoZoom(true);
    FChart->ReturnMarkers();
    // The traces of the source before must not stand under the new unit
    // while the new stream fills.
    FChart->ClearTraces();
    ShowSourceTexts();
    // Sends the source and the window together; for the oscilloscope SelectedWindow reports 0.
    emit ChoiceChanged(SelectedSource(), SelectedWindow());
}

// Spectra use dBr, except the RF spectrum of SRC_IF, which uses dBµV. The oscilloscope picks by
// source: SRC_MPX or SRC_PILOT give FUnits once converted and kHz before that.
QString TTracePage::LeftTitle() const {
    const E_SRC src = SelectedSource();
    switch (FKind) {
    case TTraceKind::MPXSpectrum:
        return QStringLiteral("dBr");
    case TTraceKind::RFSpectrum:
        return src == SRC_IF ? QStringLiteral("dBµV") : QStringLiteral("dBr");
    case TTraceKind::Oscilloscope:
        break;
    }
    switch (src) {
    case SRC_IF:
        return QStringLiteral("µV");
    case SRC_MPX:
    case SRC_PILOT:
        return FConverted ? FUnits : QStringLiteral("kHz");
    case SRC_SCA:
        return QStringLiteral("kHz");
    default:
        return QStringLiteral("%");
    }
}

void TTracePage::ShowSourceTexts() {
    const QString title = LeftTitle();
    FChart->SetAxisTitle(title);
    const QString source = FSourceList->currentText();
    const QString over = FKind == TTraceKind::Oscilloscope ? QStringLiteral("ms") : QStringLiteral("kHz");
    const QString what =
        FKind == TTraceKind::Oscilloscope ? QStringLiteral("Waveform") : QStringLiteral("Spectrum");
    // The description joins kind, source, unit and x unit, for example "Spectrum of <source> in
    // dBr over kHz". Only the oscilloscope appends the trigger trace and trigger line.
    FChart->SetDescription(
        lang::tr(QString::fromUtf8(PageCaption(FKind))),
        QStringLiteral("%1 of %2 in %3 over %4: source, minimum, maximum and average traces%5, "
                       "with two markers that read out a trace")
            .arg(what, source, title, over,
                 FKind == TTraceKind::Oscilloscope ? QStringLiteral(", the trigger trace "
                                                                    "and the trigger line")
                                                   : QString()));
}

// An index below 0, from an empty or unset list, counts as 0. Oscilloscope indices map straight to
// E_SRC values, MPX spectrum indices are shifted by 1, and in the RF spectrum index 0 gives SRC_IF
// while index 1 gives value 2.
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
    // The spectra read their window list; the oscilloscope has none and reports 0, as does a list
    // with no current entry.
    const int i = FWindowList != nullptr ? FWindowList->currentIndex() : 0;
    return static_cast<E_FFTWIN>(i < 0 ? 0 : i);
}

void TTracePage::ResetForShow() {
    // setCurrentIndex does not fire activated, so this reset emits no ChoiceChanged.
    FSourceList->setCurrentIndex(0);
    SetAutoZoom(true);
    // What the page showed last time belongs to a stream that has ended.
    FChart->ClearTraces();
    if (FKind != TTraceKind::Oscilloscope) {
        // The spectra open on the average of twenty frames: a steady picture
        // of the programme rather than of one moment.
        FAverageList->setCurrentIndex(3);
        FAverageBox->setChecked(true);
        // With Source unticked the spectra open showing only the average trace.
        FSourceBox->setChecked(false);
    }
    FChart->SetBottomFormat(FKind == TTraceKind::Oscilloscope ? QStringLiteral("#,##0.### ms")
                                                              : QStringLiteral("#,##0.### kHz"));
    ShowSourceTexts();
}

// Selects the first entry whose source matches; with no match the list keeps its current entry.
// The window list is not touched here.
void TTracePage::ShowChoice(const TTraceChoice& Choice) {
    for (int i = 0; i < FSourceList->count(); ++i) {
        if (SourceOf(i) == Choice.Source) {
            FSourceList->setCurrentIndex(i);
            break;
        }
    }
    ShowSourceTexts();
}

void TTracePage::SetDeviationUnits(const QString& Units, bool Converted) {
    FUnits = Units;
    FConverted = Converted;
    ShowSourceTexts();
}

// For the spectra the trigger is switched off on the collector. If every box is unticked, the raw
// trace is drawn and Source is ticked again, so a frame is never empty.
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
    // On the oscilloscope, Source stands for both the raw trace and the trigger trace. A trigger
    // keeps only the trigger trace, while Off keeps only the raw one: with Rise chosen and Source
    // and Max ticked, the set is stTrigger and stMaximum.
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
    // Index 2 is "Fall"; Off and "Rise" both set the rising direction, but Off also turns the
    // trigger off in the line above.
    Collector.SetTriggerDir(trig == 2 ? trgdFall : trgdRise);
    // The level is where the operator put the trigger line.
    Collector.SetTriggerValue(FChart->TriggerLevel());
    Collector.SetAvgThr(FAverageList->currentIndex());
    // The source trace takes effect with the next frame.
    if ((set & (SigBit(stAverage) | SigBit(stMaximum) | SigBit(stMinimum))) == 0)
        FSourceBox->setChecked(true);
    return set;
}

// A buffering frame only repaints, leaving the traces and FExtent as the last full frame set them.
void TTracePage::Redraw(TSignalCollector& Collector, TSignalSet Set, bool Buffering) {
    if (!Buffering) {
        FChart->ShowTraces(Collector.ApplySignal(Set));
        // The extent is stored for the zoom control as well as for auto zoom.
        FExtent = TDataExtent{Collector.MinX(), Collector.MaxX(), Collector.MinY(), Collector.MaxY()};
        if (AutoZoom())
            AutoZoomChart(*FChart, FExtent, false);
    }
    FChart->Repaint();
}

void TTracePage::ClearTraces() {
    FChart->ClearTraces();
}

void TTracePage::ApplyConfig(const TDeviceConfig& Config) {
    FChart->ApplyConfig(Config);
}

void TTracePage::SetBanner(const QString& Text, bool Inverse) {
    FChart->SetBanner(Text, Inverse);
}

bool TTracePage::AutoZoom() const {
    return FZoom->AutoZoom();
}

void TTracePage::SetAutoZoom(bool On) {
    FZoom->SetAutoZoom(On);
}
