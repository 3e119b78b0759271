#include "StereoPage.h"

#include "PageParts.h"
#include "ZoomControl.h"
#include "lang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The room auto zoom gives an axis whose data have no extent, in percent
// either side: a silent programme puts every point on the origin, and an
// axis of no width cannot convert values to pixels.
constexpr double kMinHalfSpan = 1.0;
constexpr double kNoExtent = 1e-6;

} // namespace

TStereoPage::TStereoPage(QWidget* Parent) : QWidget(Parent) {
    auto* v = new QVBoxLayout(this);
    auto* h = new QHBoxLayout;
    FPlot = new TStereoPlot(this);
    FPlot->setMinimumSize(200, 200);
    h->addWidget(FPlot, 1);
    auto* side = new QWidget(this);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    BuildSignalFrame(side);
    FZoom = new TZoomControl(
        FPlot, [this] { return Extent(); }, side);
    FZoom->NameControls(QStringLiteral("LR"));
    sideLayout->addWidget(FZoom);
    sideLayout->addStretch(1);
    h->addWidget(side);
    v->addLayout(h, 3);
    FChannels = new TStereoChannels(this);
    FChannels->setMinimumHeight(90);
    v->addWidget(FChannels, 1);
    ConnectControls();
    ResetForShow();
}

void TStereoPage::BuildSignalFrame(QWidget* Side) {
    auto* sig = pageparts::Frame(lang::tr("Signal"), Side);
    auto* sg = new QGridLayout(sig);
    FDrawList =
        pageparts::Combo(sig, {lang::tr("Cloud"), lang::tr("Path"), lang::tr("Star")}, lang::tr("Draw"));
    FDrawList->setObjectName(QStringLiteral("cbxLRDraw"));
    FMaxBox = new QCheckBox(lang::tr("Max"), sig);
    FMaxBox->setObjectName(QStringLiteral("cbLRMax"));
    FMaxBox->setAccessibleName(lang::tr("Max"));
    FMaxBox->setAccessibleDescription(lang::tr("Show the envelope of every point since the last reset"));
    FReset = new QPushButton(lang::tr("Reset"), sig);
    FReset->setObjectName(QStringLiteral("btnResetLRMax"));
    FReset->setAccessibleName(lang::tr("Reset"));
    FReset->setAccessibleDescription(lang::tr("Start the envelope afresh"));
    auto* draw = new QLabel(lang::tr("Draw"), sig);
    draw->setBuddy(FDrawList);
    sg->addWidget(draw, 0, 0);
    sg->addWidget(FDrawList, 0, 1);
    sg->addWidget(FMaxBox, 1, 0);
    sg->addWidget(FReset, 1, 1);
    Side->layout()->addWidget(sig);
}

void TStereoPage::ConnectControls() {
    connect(FDrawList, &QComboBox::currentIndexChanged, this,
            [this](int index) { FPlot->SetDrawMode(static_cast<TLRDrawMode>(std::clamp(index, 0, 2))); });
    connect(FMaxBox, &QCheckBox::toggled, this, [this] { emit RedrawWanted(); });
    connect(FReset, &QPushButton::clicked, this, [this] {
        if (FCollector != nullptr)
            FCollector->Reset();
        emit RedrawWanted();
    });
    // Whatever moves the axes by hand ends the automatic fitting, or the
    // next frame would undo it; a jog bar does so on every signal page of
    // the window (the window listens).
    connect(FPlot, &TJogChart::Navigated, this, [this] { SetAutoZoom(false); });
    connect(FPlot, &TJogChart::Jogged, this, [this] {
        SetAutoZoom(false);
        emit Jogged();
    });
}

void TStereoPage::ResetForShow() {
    SetAutoZoom(true);
    FPlot->SetAxisTitle(QStringLiteral("%"));
    FPlot->SetBottomFormat(QStringLiteral("#,##0.### %"));
}

void TStereoPage::ApplyConfig(const TDeviceConfig& Config) {
    FPlot->ApplyConfig(Config);
    FChannels->ApplyConfig(Config);
}

TSignalSet TStereoPage::DisplaySet() const {
    TSignalSet set = SigBit(LR_TAG_PATH) | SigBit(LR_TAG_LEFT) | SigBit(LR_TAG_RIGHT) | SigBit(LR_TAG_STAR);
    if (FMaxBox->isChecked())
        set |= SigBit(LR_TAG_ENVELOPE);
    return set;
}

TLRDrawMode TStereoPage::DrawMode() const {
    return FPlot->DrawMode();
}

bool TStereoPage::AutoZoom() const {
    return FZoom->AutoZoom();
}

void TStereoPage::SetAutoZoom(bool On) {
    FZoom->SetAutoZoom(On);
}

void TStereoPage::ShowFrame(bool Buffering) {
    // Until the collector holds a stereo frame (the page was just entered
    // from a trace page) it has nothing this page can draw.
    if (Buffering || FCollector == nullptr || FCollector->TraceSource() != SRC_LRMEASURE) {
        FPlot->Repaint();
        return;
    }
    const TSignalPoints points = FCollector->ApplySignal(DisplaySet());
    FPlot->Fill(points);
    FChannels->Fill(points);
    if (AutoZoom())
        AutoFit();
    DescribeExtent();
    FPlot->Repaint();
    FChannels->Repaint();
}

void TStereoPage::SetBanner(const QString& Text, bool Inverse) {
    FPlot->SetBanner(Text, Inverse);
}

TDataExtent TStereoPage::Extent() const {
    if (FCollector == nullptr)
        return {};
    return {FCollector->MinX(), FCollector->MaxX(), FCollector->MinY(), FCollector->MaxY()};
}

void TStereoPage::AutoFit() {
    TDataExtent e = Extent();
    const auto widen = [](double& Low, double& High) {
        if (High - Low < kNoExtent) {
            const double mid = (Low + High) / 2;
            Low = mid - kMinHalfSpan;
            High = mid + kMinHalfSpan;
        }
    };
    widen(e.MinX, e.MaxX);
    widen(e.MinY, e.MaxY);
    AutoZoomChart(*FPlot, e, true);
}

void TStereoPage::DescribeExtent() {
    // What a screen reader reads beside the plot's description: how far the
    // channels have swung, and how much of the envelope is shown.
    const TDataExtent e = Extent();
    QString text = lang::tr("Left from %1 % to %2 %, right from %3 % to %4 %")
                       .arg(QString::number(e.MinX, 'f', 1), QString::number(e.MaxX, 'f', 1),
                            QString::number(e.MinY, 'f', 1), QString::number(e.MaxY, 'f', 1));
    if (FMaxBox->isChecked() && FCollector != nullptr) {
        const size_t corners = FCollector->CHull().size();
        text +=
            (corners == 1 ? lang::tr(", envelope with %1 corner") : lang::tr(", envelope with %1 corners"))
                .arg(corners);
    }
    FPlot->SetReadoutText(text);
}
