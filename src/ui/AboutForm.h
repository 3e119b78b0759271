#pragma once
// The About box: the program's picture on a blue ground, the maker's address,
// web and e-mail links, the software version and "OK".
//
// Either link opens the maker's page for the product in the default browser
// and closes the box with the cancel result; "OK" (also Enter and Escape)
// closes it with OK.

#include "Splash.h"

class QLabel;
class QPushButton;

class TAboutForm : public TSplash {
    Q_OBJECT
public:
    // The picture ":/PNG_ABOUT" is the background; the version line is
    // completed from the program's version.
    explicit TAboutForm(QWidget* Owner = nullptr);

    // Escape closes the box as "OK" does.
    void reject() override;

    QLabel* lbAddress = nullptr;
    QLabel* lbPhone = nullptr;
    QPushButton* lbWeb = nullptr;
    QPushButton* lbMail = nullptr;
    QLabel* VersionLabel = nullptr;
    QPushButton* btnOK = nullptr;

    // The maker's page for the product, which both links open.
    static const char* const ProductPage;

private:
    void OpenProductPage();
};
