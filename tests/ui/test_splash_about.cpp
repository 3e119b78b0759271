// The splash window and the About box.
#include "AboutForm.h"
#include "ProgramVersion.h"
#include "Splash.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// Stands in for the default browser: records what would be opened.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Registers this object for https and mailto, so QDesktopServices::openUrl calls Open with the
    // URL instead of launching a browser. The destructor unregisters both, so later tests open
    // URLs normally.
    TUrlRecorder() {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "Open");
    }
    ~TUrlRecorder() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    }
    QList<QUrl> Opened;
public slots:
    // Declared as a slot because setUrlHandler finds it by the name "Open".
    void Open(const QUrl& url) { Opened << url; }
};

// Pixels of `colour` in rows [top, bottom) of an image.
int CountIn(const QImage& img, int top, int bottom, QRgb colour) {
    // The rows are clamped to the image, so top -5 and bottom 500 on a 120-row image scan rows 0
    // to 119. Alpha is forced to opaque on both sides, so only RGB is compared.
    int n = 0;
    for (int y = std::max(0, top); y < std::min(img.height(), bottom); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) | 0xFF000000u) == (colour | 0xFF000000u) ? 1 : 0;
    return n;
}

} // namespace

// The splash takes the picture's size and is centred on the primary screen. On a 1920 by 1080
// screen at the origin it sits at x (1920 - 240) / 2 = 840 and y (1080 - 120) / 2 = 480.
TEST(Splash, TakesThePictureSizeCentresAndDrawsItsTextAtY) {
    QImage picture(240, 120, QImage::Format_RGB32);
    picture.fill(Qt::black);
    TSplash splash;
    splash.CreateSplash(picture);
    EXPECT_EQ(splash.size(), QSize(240, 120));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(splash.pos(),
              QPoint(screen.left() + (screen.width() - 240) / 2, screen.top() + (screen.height() - 120) / 2));
    // Before SetY and SetX are called, both read -1.
    EXPECT_EQ(splash.Y(), -1);
    EXPECT_EQ(splash.X(), -1);
    EXPECT_EQ(splash.Color(), QColor(Qt::white));

    splash.ShowSplash();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    splash.SetY(60);
    splash.SetText(QStringLiteral("Load Devices"));
    // The splash text is also exposed as the accessible description.
    EXPECT_EQ(splash.accessibleDescription(), "Load Devices");
    const QImage shot = splash.grab().toImage();
    // The picture is all black, so any white pixel is text. It must appear in rows 60 to 79, with
    // none in rows 0 to 57 or 82 onward.
    EXPECT_GT(CountIn(shot, 60, 80, qRgb(255, 255, 255)), 10) << "text in white at y 60";
    EXPECT_EQ(CountIn(shot, 0, 58, qRgb(255, 255, 255)), 0) << "nothing above the text";
    EXPECT_EQ(CountIn(shot, 82, 120, qRgb(255, 255, 255)), 0) << "nothing far below it";
}

TEST(Splash, HideAtOnceOrAfterTheGivenTime) {
    TSplash splash;
    splash.CreateSplash(QImage(QStringLiteral(":/PNG_ABOUT")));
    splash.ShowSplash();
    ASSERT_TRUE(splash.isVisible());
    // A delay of 0 hides the splash at once, without the timer.
    splash.HideSplash(0);
    EXPECT_FALSE(splash.isVisible());

    splash.ShowSplash();
    // A positive delay keeps the splash visible and starts the single-shot HideTimer with that
    // interval.
    splash.HideSplash(2000);
    EXPECT_TRUE(splash.isVisible());
    EXPECT_TRUE(splash.HideTimer()->isActive());
    EXPECT_TRUE(splash.HideTimer()->isSingleShot());
    EXPECT_EQ(splash.HideTimer()->interval(), 2000);
    // Fire the timer instead of waiting two seconds.
    QMetaObject::invokeMethod(splash.HideTimer(), "timeout");
    EXPECT_FALSE(splash.isVisible());
}

TEST(Splash, StartUpLookWithTheProgramPicture) {
    // As start-up shows it: the picture, a progress text at 240, the version line.
    TSplash splash;
    const QImage picture(QStringLiteral(":/PNG_ABOUT"));
    ASSERT_EQ(picture.size(), QSize(450, 330));
    splash.CreateSplash(picture);
    splash.SetY(240);
    splash.SetText(QStringLiteral("Starting"));
    auto* version = new QLabel(QStringLiteral("Software Version: ") + GetProgVer(true), &splash);
    version->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    version->adjustSize();
    // The label is centred and ends 10 pixels above the bottom. A label 200 by 20 would sit at x
    // (450 - 200) / 2 = 125 and y 330 - 10 - 20 = 300.
    version->move((splash.width() - version->width()) / 2, splash.height() - 10 - version->height());
    splash.ShowSplash();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    EXPECT_TRUE(splash.grab().save(ShotPath("splash.png")));
}

TEST(ProgramVersion, FourOrTwoParts) {
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(GetProgVer(true)).hasMatch())
        << GetProgVer(true).toStdString();
    EXPECT_TRUE(GetProgVer(true).startsWith(GetProgVer(false) + QLatin1Char('.')));
    EXPECT_EQ(GetProgVer(false).count(QLatin1Char('.')), 1);
}

// The About box takes the 450 by 330 size of the program picture. Both link buttons show a
// pointing-hand cursor.
TEST(AboutForm, ShowsThePictureVersionAndLinks) {
    TAboutForm about;
    EXPECT_EQ(about.size(), QSize(450, 330));
    EXPECT_FALSE(about.ImageContainer().isNull());
    EXPECT_EQ(about.VersionLabel->text(), QStringLiteral("Software Version: ") + GetProgVer(true));
    for (QPushButton* link : {about.lbWeb, about.lbMail})
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(about.btnOK->isDefault());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_TRUE(UnnamedControls(&about).isEmpty()) << UnnamedControls(&about).join(", ").toStdString();
    EXPECT_TRUE(about.grab().save(ShotPath("about.png")));
}

// singleShot(0) queues the click, so it runs inside ShowModal's event loop. The recorder is shared
// across both rounds, so each round adds exactly one URL.
TEST(AboutForm, EitherLinkOpensTheProductPageAndCancels) {
    TUrlRecorder browser;
    for (int which = 0; which < 2; ++which) {
        TAboutForm about;
        QPushButton* link = which == 0 ? about.lbWeb : about.lbMail;
        QTimer::singleShot(0, link, [link] { QTest::mouseClick(link, Qt::LeftButton); });
        EXPECT_EQ(about.ShowModal(), QDialog::Rejected);
        ASSERT_EQ(browser.Opened.size(), which + 1);
        EXPECT_EQ(browser.Opened.last(), QUrl(QString::fromLatin1(TAboutForm::ProductPage)));
    }
}

TEST(AboutForm, OkEnterAndEscapeCloseWithOk) {
    TUrlRecorder browser;
    // Key 0 means clicking OK. Return and Escape both end the box with Accepted too, and no round
    // opens a link.
    for (int key : {0, int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        TAboutForm about;
        QTimer::singleShot(0, &about, [&about, key] {
            if (key == 0)
                about.btnOK->click();
            else
                QTest::keyClick(&about, Qt::Key(key));
        });
        EXPECT_EQ(about.ShowModal(), QDialog::Accepted) << key;
    }
    EXPECT_TRUE(browser.Opened.isEmpty());
}

#include "test_splash_about.moc"
