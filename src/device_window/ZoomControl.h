#pragma once
// The "Zoom Control" frame of a trace page: "Auto Zoom", "Zoom In",
// "Center", "Zoom Out", and "-"/"+" after "X Span" and "Y Span". Every
// button first unticks "Auto Zoom" (the operator takes over the axes), then
// moves the axes of its chart and repaints it.
#include "ChartNavigation.h"

#include <QGroupBox>

#include <functional>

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

signals:
    // A button moved the axes.
    void Navigated();

private:
    QPushButton* AddButton(const QString& Caption, const char* Name, const QString& AccessibleName,
                           const std::function<void()>& Action);

    TChart* FChart;
    TExtentSource FExtent;
    QCheckBox* FAutoZoom = nullptr;
};
