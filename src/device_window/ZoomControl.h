#pragma once
// The "Zoom Control" frame of the trace and stereo pages: "Auto Zoom",
// "Zoom In", "Center", "Zoom Out", and "-"/"+" after "X Span" and "Y Span".
// Every button first unticks "Auto Zoom" (the operator takes over the
// axes), then moves the axes of its chart and repaints it.
#include "ChartNavigation.h"

#include <QGroupBox>

#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QPushButton;

class TZoomControl : public QGroupBox {
    Q_OBJECT
public:
    // The extent of what was drawn last, which "Center" centres.
    using TExtentSource = std::function<TDataExtent()>;

    TZoomControl(TChart* Chart, TExtentSource Extent, QWidget* Parent = nullptr);

    [[nodiscard]] bool AutoZoom() const;
    void SetAutoZoom(bool On);
    [[nodiscard]] QCheckBox* AutoZoomBox() const { return FAutoZoom; }

    // Names the controls after the page that holds the frame ("LR":
    // cbLRAutoFit, btnLRZoomIn, ..., btnLRSpanYP) where the page is known by
    // those names; otherwise they keep the page-neutral names (cbAutoZoom,
    // btnZoomIn, ...).
    void NameControls(const QString& Page);

signals:
    // A button moved the axes.
    void Navigated();

private:
    // Suffix: the button's name after "btn" and the page's part.
    QPushButton* AddButton(const QString& Caption, const char* Suffix, const QString& AccessibleName,
                           const std::function<void()>& Action);

    TChart* FChart;
    TExtentSource FExtent;
    QCheckBox* FAutoZoom = nullptr;
    std::vector<std::pair<QPushButton*, QString>> FButtons;
};
