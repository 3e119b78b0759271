#pragma once
// The area a chart occupies. The charts themselves come with the chart layer;
// until then the area shows what it will hold, its axis titles, and the
// window's buffering banner.
#include <QString>
#include <QWidget>

class TChartPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit TChartPlaceholder(const QString& Caption, QWidget* Parent = nullptr);
    [[nodiscard]] const QString& LeftAxisTitle() const { return FLeftTitle; }
    void SetLeftAxisTitle(const QString& Title);
    [[nodiscard]] const QString& BottomFormat() const { return FBottomFormat; }
    void SetBottomFormat(const QString& Format);
    // A banner over the plot; an empty text removes it.
    [[nodiscard]] const QString& Banner() const { return FBanner; }
    void SetBanner(const QString& Text, bool Inverse);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QString FCaption;
    QString FLeftTitle;
    QString FBottomFormat;
    QString FBanner;
    bool FBannerInverse = false;
};
