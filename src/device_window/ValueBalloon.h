#pragma once
#include "Balloon.h"

#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

// The pop-up of a Main page value label: the title and "Min:", "Avg:", "Max:".
// Its window is made on the first showing: a device window has one per
// meter, and most are never opened. The texts are kept until then.
class TValueBalloon {
public:
    TValueBalloon(const QString& Title, QWidget* Control);
    ~TValueBalloon();
    TValueBalloon(const TValueBalloon&) = delete;
    TValueBalloon& operator=(const TValueBalloon&) = delete;
    void SetValue(const QString& Min, const QString& Avg, const QString& Max);
    void Show();
    void Hide();
    // Whether it is on screen; false before its first showing.
    [[nodiscard]] bool Shown() const { return Fbln.IsVisible(); }
    // The balloon, made now if it was not yet.
    [[nodiscard]] TBalloon* Balloon() const { return Fbln.Get(); }
    // Whether its window was made.
    [[nodiscard]] bool Made() const { return Fbln.IfMade() != nullptr; }
    [[nodiscard]] QString MinText() const { return FMinText; }
    [[nodiscard]] QString AvgText() const { return FAvgText; }
    [[nodiscard]] QString MaxText() const { return FMaxText; }

private:
    void SetUp(TBalloon& Balloon);

    QString FTitle;
    QPointer<QWidget> FControl;
    QString FMinText;
    QString FAvgText;
    QString FMaxText;
    QLabel* FlbMin = nullptr;
    QLabel* FlbCur = nullptr;
    QLabel* FlbMax = nullptr;
    // Made on demand, also from the const accessor: the balloon is only the
    // texts' picture.
    mutable TBalloonOnDemand Fbln;
};
