/*
 * Builds the Zoom Control frame as a grid: Auto Zoom across the top, Zoom In, Center and Zoom Out
 * below it, then a label with minus and plus buttons for each axis. Every button is made by
 * AddButton, which records it with its name suffix. A click unticks Auto Zoom, runs the button's
 * chart action, repaints the chart and emits Navigated, in that order. Center asks the extent
 * source at click time, so it uses the extent drawn last. NameControls can rename the check box
 * and the recorded buttons later from the stored suffixes.
 */
#include "ZoomControl.h"

#include "lang.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TZoomControl::TZoomControl(TChart* Chart, TExtentSource Extent, QWidget* Parent)
    : QGroupBox(lang::tr("Zoom Control"), Parent), FChart(Chart), FExtent(std::move(Extent)) {
    setObjectName(QStringLiteral("grpZoom"));
    auto* grid = new QGridLayout(this);
    FAutoZoom = new QCheckBox(lang::tr("Auto Zoom"), this);
    FAutoZoom->setObjectName(QStringLiteral("cbAutoZoom"));
    FAutoZoom->setAccessibleName(FAutoZoom->text());
    // The frame starts in auto zoom; only the operator's clicks or SetAutoZoom turn it off.
    FAutoZoom->setChecked(true);
    grid->addWidget(FAutoZoom, 0, 0, 1, 3);
    const QString in = lang::tr("Zoom In");
    const QString center = lang::tr("Center");
    const QString out = lang::tr("Zoom Out");
    grid->addWidget(AddButton(in, "ZoomIn", in, [this] { ZoomChart(*FChart, true); }), 1, 0);
    grid->addWidget(AddButton(center, "Center", center, [this] { CenterChart(*FChart, FExtent()); }), 1, 1);
    grid->addWidget(AddButton(out, "ZoomOut", out, [this] { ZoomChart(*FChart, false); }), 1, 2);
    struct TSpanRow {
        const char* Caption;
        Qt::Orientation Axis;
        const char* Less;
        const char* More;
    };
    // The span rows fill grid rows 2 and 3, under the three zoom buttons.
    int row = 2;
    for (const TSpanRow& r : {TSpanRow{"X Span", Qt::Horizontal, "SpanXM", "SpanXP"},
                              TSpanRow{"Y Span", Qt::Vertical, "SpanYM", "SpanYP"}}) {
        const QString caption = lang::tr(QString::fromUtf8(r.Caption));
        grid->addWidget(new QLabel(caption, this), row, 0);
        // The axis is copied for the lambdas because r refers to an element of the temporary list,
        // which is gone once the loop ends.
        const Qt::Orientation axis = r.Axis;
        grid->addWidget(AddButton(QStringLiteral("-"), r.Less, caption + QStringLiteral(" -"),
                                  [this, axis] { SpanChart(*FChart, axis, true); }),
                        row, 1);
        grid->addWidget(AddButton(QStringLiteral("+"), r.More, caption + QStringLiteral(" +"),
                                  [this, axis] { SpanChart(*FChart, axis, false); }),
                        row, 2);
        ++row;
    }
}

QPushButton* TZoomControl::AddButton(const QString& Caption, const char* Suffix,
                                     const QString& AccessibleName, const std::function<void()>& Action) {
    auto* b = new QPushButton(Caption, this);
    const QString suffix = QString::fromLatin1(Suffix);
    b->setObjectName(QStringLiteral("btn") + suffix);
    // The suffix is kept with the button so NameControls can rebuild its name for a page.
    FButtons.emplace_back(b, suffix);
    b->setAccessibleName(AccessibleName);
    connect(b, &QPushButton::clicked, this, [this, Action] {
        // Unticking first means that a click always leaves the chart where its action put it.
        FAutoZoom->setChecked(false);
        Action();
        FChart->Repaint();
        emit Navigated();
    });
    return b;
}

bool TZoomControl::AutoZoom() const {
    return FAutoZoom->isChecked();
}

void TZoomControl::SetAutoZoom(bool On) {
    FAutoZoom->setChecked(On);
}

void TZoomControl::NameControls(const QString& Page) {
    // The page form names the check box AutoFit, not AutoZoom. With page "MPX" the names become
    // cbMPXAutoFit and btnMPXZoomIn.
    FAutoZoom->setObjectName(QStringLiteral("cb") + Page + QStringLiteral("AutoFit"));
    for (const auto& [button, suffix] : FButtons)
        button->setObjectName(QStringLiteral("btn") + Page + suffix);
}
