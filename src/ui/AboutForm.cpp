/*
 * Builds the About box on top of the splash window. It is a fixed 450 by 330 frameless dialog with
 * the picture as its background. White captions and flat link buttons are placed on it at fixed
 * pixel positions. Both links open the product page and close the box with Rejected, while OK,
 * Enter and Escape all close it with Accepted.
 */
#include "AboutForm.h"

#include "ProgramVersion.h"
#include "UiResources.h"
#include "lang.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace {

constexpr char kAddress[] = "Norvik Ltd. \u00b7 14 Harbour Road \u00b7 Port Elling";
constexpr char kPhone[] = "Tel. +1 555 0100 \u00b7 Fax +1 555 0101";
constexpr char kWeb[] = "www.norvik.example";
constexpr char kMail[] = "info@norvik.example";

// adjustSize runs before the move so the label is already sized to its text. The constructor reads
// that geometry to line up the links.
QLabel* WhiteLabel(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->adjustSize();
    label->move(x, y);
    return label;
}

// A link: aqua and underlined, the hand cursor over it; a flat button, so the
// keyboard and assistive technology can press it as well as the mouse.
QPushButton* LinkLabel(QWidget* parent, const QString& text, const QString& name, int x, int y) {
    // setAutoDefault(false) keeps Enter going to OK even while a link has the focus.
    auto* link = new QPushButton(text, parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: aqua; text-decoration: underline; border: none;"
                                       " background: transparent; padding: 0px; text-align: left; }"
                                       "QPushButton:focus { outline: 1px dotted aqua; }"));
    link->setAutoDefault(false);
    link->setAccessibleName(name);
    link->setAccessibleDescription(lang::tr("Opens the product's web page"));
    link->adjustSize();
    link->move(x, y);
    return link;
}

} // namespace

const char* const TAboutForm::ProductPage = "https://www.norvik.example/vantor";

TAboutForm::TAboutForm(QWidget* Owner) : TSplash(Owner) {
    // Called before CreateSplash loads the picture from its resource path.
    InitUiResources();
    // Unlike the splash, the box is used: it takes the focus and is modal.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Cleared so that showing the box activates it and lets OK take the focus.
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setWindowTitle(lang::tr("About"));
    setAccessibleName(lang::tr("About Vantor Device Manager"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x0B, 0x2F, 0x78)); // blue behind the picture
    setPalette(pal);
    CreateSplash(QImage(QStringLiteral(":/PNG_ABOUT")));
    // Every label and button position below assumes this size.
    setFixedSize(450, 330);

    lbAddress = WhiteLabel(this, lang::tr(kAddress), 20, 214);
    lbPhone = WhiteLabel(this, lang::tr(kPhone), 20, 232);
    auto* web = WhiteLabel(this, lang::tr("Web:"), 20, 256);
    auto* mail = WhiteLabel(this, lang::tr("E-mail:"), 20, 276);
    // The links start 8 pixels right of the wider caption. For example, right edges of 50 and 62
    // give linkX = 70.
    const int linkX = std::max(web->geometry().right(), mail->geometry().right()) + 8;
    // Each link on the line of its caption.
    auto besideOf = [linkX](QLabel* caption, QPushButton* link) {
        // Centres the link on the caption's middle. For example, a caption at y 256 and 16 high
        // with a link 22 high gives 256 + (16 - 22) / 2 = 253.
        link->move(linkX, caption->y() + (caption->height() - link->height()) / 2);
    };
    // The y of 0 is replaced by besideOf, which needs the link's height and so its adjustSize.
    lbWeb =
        LinkLabel(this, QString::fromLatin1(kWeb), lang::tr("Web: ") + QString::fromLatin1(kWeb), linkX, 0);
    lbMail = LinkLabel(this, QString::fromLatin1(kMail), lang::tr("E-mail: ") + QString::fromLatin1(kMail),
                       linkX, 0);
    besideOf(web, lbWeb);
    besideOf(mail, lbMail);
    VersionLabel = WhiteLabel(this, lang::tr("Software Version: ") + GetProgVer(true), 20, 302);

    btnOK = new QPushButton(lang::tr("OK"), this);
    btnOK->setGeometry(355, 295, 75, 25);
    btnOK->setDefault(true);
    btnOK->setAccessibleName(btnOK->text());
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(lbWeb, &QPushButton::clicked, this, &TAboutForm::OpenProductPage);
    connect(lbMail, &QPushButton::clicked, this, &TAboutForm::OpenProductPage);
    for (QLabel* l : {lbAddress, lbPhone, web, mail, VersionLabel})
        l->setAccessibleName(l->text());
    btnOK->setFocus();
}

// Escape arrives here and is turned into accept, so the result is Accepted.
void TAboutForm::reject() {
    accept();
}

void TAboutForm::OpenProductPage() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(ProductPage)));
    // Calls done directly, because going through reject would accept instead.
    done(QDialog::Rejected);
}
