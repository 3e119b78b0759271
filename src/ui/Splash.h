#pragma once
// A borderless picture window with one line of text: the start-up splash,
// and the base of the About box.
//
// The splash stays above every window without taking the focus and has no
// task-bar entry; it takes the picture's size and sits in the middle of the
// screen. Its text (bold, 10 points) is centred horizontally at height Y.

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QString>

class QTimer;

class TSplash : public QDialog {
    Q_OBJECT
public:
    explicit TSplash(QWidget* Owner = nullptr);

    // Takes a copy of the picture at its own size and repaints.
    void CreateSplash(const QImage& Picture);
    // Shows the window on top and paints it at once.
    void ShowSplash();
    // 0 hides at once; otherwise the window hides that many ms from now.
    void HideSplash(int Ms);
    // Repaints, then shows the window modally; returns the result.
    int ShowModal();

    [[nodiscard]] const QString& Text() const { return FText; }
    void SetText(const QString& Text);
    [[nodiscard]] int Y() const { return FY; }
    void SetY(int Y);
    // Stored only: the text is always centred horizontally.
    [[nodiscard]] int X() const { return FX; }
    void SetX(int X) { FX = X; }
    [[nodiscard]] QColor Color() const { return FColor; }
    void SetColor(const QColor& Color);

    [[nodiscard]] const QImage& ImageContainer() const { return FImage; }
    [[nodiscard]] QTimer* HideTimer() const { return FTimer; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    // Centres the window on its screen (halves rounded toward zero).
    void CentreOnScreen();

private:
    QImage FImage;
    QString FText;
    int FY = -1;
    int FX = -1;
    QColor FColor = Qt::white;
    QTimer* FTimer;
};
