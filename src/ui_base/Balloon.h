#pragma once
// A borderless pop-up balloon with an arrow pointing at a spot or a control.
//
// It shows a bold title with an icon and any number of adopted controls
// stacked below, stays above all windows without taking the focus, and hides
// after `Duration` ms (0 = until clicked or deactivated).

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

enum TBalloonAlignH { blnLeft = 0, blnCenter = 1, blnRight = 2 };
enum TBalloonAlignV { blnTop = 0, blnMiddle = 1, blnBottom = 2 };
enum TBalloonArrowPos {
    blnArrowTopLeft = 0,
    blnArrowTopRight = 1,
    blnArrowBottomLeft = 2,
    blnArrowBottomRight = 3
};

class TBalloon : public QWidget {
    Q_OBJECT
public:
    explicit TBalloon(QWidget* owner = nullptr);
    ~TBalloon() override;

    // Appends a control below the title; the balloon becomes its parent.
    void Adopt(QWidget* control);
    // Loads a picture resource (":/INFO", ":/ERROR") as the icon; a missing one is ignored.
    void LoadIcon(const QString& resourceName);

    // The caption is the title.
    void SetCaption(const QString& caption);
    [[nodiscard]] QString Caption() const { return FlbTitle->text(); }

    [[nodiscard]] TBalloonAlignH AlignH() const { return FAlignH; }
    void SetAlignH(TBalloonAlignH v);
    [[nodiscard]] TBalloonAlignV AlignV() const { return FAlignV; }
    void SetAlignV(TBalloonAlignV v);
    [[nodiscard]] TBalloonArrowPos ArrowPos() const { return FArrowPos; }
    void SetArrowPos(TBalloonArrowPos v);
    [[nodiscard]] QWidget* AlignControl() const { return FAlignControl; }
    void SetAlignControl(QWidget* control);
    [[nodiscard]] int ControlPosX() const { return FControlPosX; }
    void SetControlPosX(int x);
    [[nodiscard]] int ControlPosY() const { return FControlPosY; }
    void SetControlPosY(int y);

    [[nodiscard]] bool HideNoFocus() const { return FHideNoFocus; }
    void SetHideNoFocus(bool v) { FHideNoFocus = v; }
    [[nodiscard]] int ArrowHeight() const { return FArrowHeight; }
    void SetArrowHeight(int v) { FArrowHeight = v; }
    [[nodiscard]] int ArrowWidth() const { return FArrowWidth; }
    void SetArrowWidth(int v) { FArrowWidth = v; }
    [[nodiscard]] int ArrowDisposition() const { return FArrowDisposition; }
    void SetArrowDisposition(int v) { FArrowDisposition = v; }
    [[nodiscard]] int Padding() const { return FPadding; }
    void SetPadding(int v) { FPadding = v; }
    [[nodiscard]] int Rounding() const { return FRounding; }
    void SetRounding(int v) { FRounding = v; }
    [[nodiscard]] int Duration() const { return FDuration; }
    void SetDuration(int ms) { FDuration = ms; } // takes effect at the next layout

    // Runs the layout (anchor, size, place, shape, timer) and shows the
    // balloon on top without activating it.
    void ShowBalloon();
    // Lays the balloon out again; used by every alignment setter.
    void Layout();

    [[nodiscard]] const QList<QWidget*>& AdoptedControls() const { return FAdoptedControls; }
    [[nodiscard]] QLabel* TitleLabel() const { return FlbTitle; }
    [[nodiscard]] QLabel* IconLabel() const { return FimgIcon; }
    [[nodiscard]] QTimer* HideTimer() const { return FTimer; }
    // The outline (body and arrow) in window coordinates.
    [[nodiscard]] QPainterPath Outline() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] bool ArrowOnTop() const {
        return FArrowPos == blnArrowBottomLeft || FArrowPos == blnArrowBottomRight;
    }

    QTimer* FTimer;
    TBalloonAlignH FAlignH = blnCenter;
    TBalloonAlignV FAlignV = blnTop;
    TBalloonArrowPos FArrowPos = blnArrowBottomLeft;
    int FControlPosX = 0;
    int FControlPosY = 0;
    int FArrowHeight = 15;
    int FArrowWidth = 15;
    int FArrowDisposition = 15;
    int FPadding = 10;
    bool FHideNoFocus = true;
    int FDuration = 0;
    int FRounding = 5;
    QLabel* FlbTitle;
    QLabel* FimgIcon;
    QList<QWidget*> FAdoptedControls;
    QPointer<QWidget> FAlignControl;
    QPainterPath FOutline;
};

// Arrow position derived from the two alignments.
[[nodiscard]] TBalloonArrowPos BalloonArrowFor(TBalloonAlignH h, TBalloonAlignV v);

// A balloon made when it is first needed rather than with its owner. Each
// balloon is a window of its own: the toolkit walks every window (and every
// widget) of the program for many of its chores, and a device window has a
// dozen balloons that most operators never open. The set-up runs once, on
// the new balloon; until then nothing of the balloon exists.
class TBalloonOnDemand {
public:
    using TSetUp = std::function<void(TBalloon& balloon)>;
    // owner: the balloon's owner once made, found then (a control's window
    // is only known once the control is placed).
    TBalloonOnDemand(std::function<QWidget*()> owner, TSetUp setUp);
    // Frees the balloon unless its owner already did.
    ~TBalloonOnDemand();
    TBalloonOnDemand(const TBalloonOnDemand&) = delete;
    TBalloonOnDemand& operator=(const TBalloonOnDemand&) = delete;

    // The balloon, made and set up now if it was not yet.
    [[nodiscard]] TBalloon* Get();
    // The balloon if it was made, else nullptr; never makes it.
    [[nodiscard]] TBalloon* IfMade() const { return FBalloon.data(); }
    [[nodiscard]] bool IsVisible() const { return FBalloon && FBalloon->isVisible(); }
    // Hides the balloon if it was made; an unmade one is hidden already.
    void Hide();

private:
    std::function<QWidget*()> FOwner;
    TSetUp FSetUp;
    QPointer<TBalloon> FBalloon;
};
