#include "StereoPage.h"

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

TStereoPage::TStereoPage(QWidget* Parent) : QWidget(Parent) {
    auto* v = new QVBoxLayout(this);
    auto* h = new QHBoxLayout;
    FPlot = new TChartPlaceholder(lang::tr("Stereo Measure"), this);
    FPlot->SetLeftAxisTitle(QStringLiteral("%"));
    h->addWidget(FPlot, 1);
    auto* side = new QVBoxLayout;
    auto* sig = pageparts::Frame(lang::tr("Signal"), this);
    auto* sg = new QGridLayout(sig);
    FDrawList =
        pageparts::Combo(sig, {lang::tr("Cloud"), lang::tr("Path"), lang::tr("Star")}, lang::tr("Draw"));
    FDrawList->setObjectName(QStringLiteral("cbxLRDraw"));
    FMaxBox = new QCheckBox(lang::tr("Max"), sig);
    FReset = new QPushButton(lang::tr("Reset"), sig);
    sg->addWidget(new QLabel(lang::tr("Draw"), sig), 0, 0);
    sg->addWidget(FDrawList, 0, 1);
    sg->addWidget(FMaxBox, 1, 0);
    sg->addWidget(FReset, 1, 1);
    side->addWidget(sig);
    QPushButton* in = nullptr;
    QPushButton* center = nullptr;
    QPushButton* out = nullptr;
    side->addWidget(pageparts::ZoomFrame(this, FAutoZoom, in, center, out));
    side->addStretch(1);
    h->addLayout(side);
    v->addLayout(h, 3);
    FChannels = new TChartPlaceholder(lang::tr("Channels"), this);
    v->addWidget(FChannels, 1);
    FDrawList->setCurrentIndex(0);
}

void TStereoPage::ResetForShow() {
    FAutoZoom->setChecked(true);
    FPlot->SetLeftAxisTitle(QStringLiteral("%"));
    FPlot->SetBottomFormat(QStringLiteral("#,##0.### %"));
}
