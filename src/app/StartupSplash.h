#pragma once
// The start-up splash as the entry sequence drives it.
//
// A plain stand-in with the calls of the application's splash window: a
// borderless window above all others that does not take the focus, the
// picture, one progress line at a fixed height, and a hide timer. It gives
// way to the splash window of the dialogs library once that is built in.

#include <QImage>
#include <QString>
#include <QWidget>

class QTimer;

class TStartupSplash : public QWidget {
    Q_OBJECT
public:
    explicit TStartupSplash(QWidget* owner = nullptr);

    void CreateSplash(const QImage& picture);
    void ShowSplash();
    // 0 hides at once; otherwise the window hides that many ms from now.
    void HideSplash(int ms);

    [[nodiscard]] const QString& Text() const { return FText; }
    void SetText(const QString& text);
    void SetY(int y);
    [[nodiscard]] QTimer* HideTimer() const { return FTimer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FImage;
    QString FText;
    int FY = 0;
    QTimer* FTimer;
};
