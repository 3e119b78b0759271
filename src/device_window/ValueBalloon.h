#pragma once
#include "Balloon.h"

#include <QString>

class QLabel;
class QWidget;

// The pop-up of a Main page value label: the title and "Min:", "Avg:", "Max:".
class TValueBalloon {
public:
    TValueBalloon(const QString& Title, QWidget* Control);
    ~TValueBalloon();
    TValueBalloon(const TValueBalloon&) = delete;
    TValueBalloon& operator=(const TValueBalloon&) = delete;
    void SetValue(const QString& Min, const QString& Avg, const QString& Max);
    void Show();
    void Hide();
    [[nodiscard]] TBalloon* Balloon() const { return Fbln; }
    [[nodiscard]] QString MinText() const;
    [[nodiscard]] QString AvgText() const;
    [[nodiscard]] QString MaxText() const;

private:
    TBalloon* Fbln;
    QLabel* FlbMin;
    QLabel* FlbCur;
    QLabel* FlbMax;
};
