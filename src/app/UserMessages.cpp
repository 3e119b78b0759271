/*
 * Shows the program's error and question boxes and writes each text to standard error before the
 * box appears, so the trace exists even if the box is never answered. ShowStartupError and
 * AskAfterFailedWrite block in exec() until the box closes. TNoAnswerQuestion keeps a non-modal
 * box on the heap and reports the operator's answer through EndChosen and the wait callback. The
 * caller's own wait keeps running meanwhile.
 */
#include "UserMessages.h"

#include "PrintableText.h"
#include "lang.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

void LogToStderr(const QString& text) {
    // The text may carry a device's name or a name from the command line: a
    // line end or an escape sequence in it must not forge a line or drive the
    // terminal.
    std::fprintf(stderr, "vantor: %s\n", PrintableText(text).toLocal8Bit().constData());
    std::fflush(stderr);
}

void ShowStartupError(QWidget* parent, const QString& text) {
    LogToStderr(text);
    QMessageBox box(QMessageBox::Critical, lang::tr("Error"), text, QMessageBox::Ok, parent);
    box.setAccessibleName(lang::tr("Error"));
    box.exec();
}

// The text goes to standard error before the box is built, so it is logged even if exec() never
// returns normally.
TWriteFailureChoice AskAfterFailedWrite(QWidget* parent, const QString& file, const QString& reason) {
    const QString text = WriteFailureText(file, reason);
    LogToStderr(text);
    QMessageBox box(QMessageBox::Critical, lang::tr("Error"), text, QMessageBox::NoButton, parent);
    box.setAccessibleName(lang::tr("Error"));
    QPushButton* retry = box.addButton(lang::tr("Retry"), QMessageBox::AcceptRole);
    retry->setAccessibleName(lang::tr("Retry"));
    QPushButton* giveUp = box.addButton(lang::tr("End without saving"), QMessageBox::DestructiveRole);
    giveUp->setAccessibleName(lang::tr("End without saving"));
    box.setDefaultButton(retry);
    // Escape presses "End without saving", so Escape and closing the window lead to GiveUp.
    box.setEscapeButton(giveUp);
    box.exec();
    // Only a click on Retry gives Retry; any other way the box ends counts as GiveUp.
    return box.clickedButton() == retry ? TWriteFailureChoice::Retry : TWriteFailureChoice::GiveUp;
}

TNoAnswerQuestion::TNoAnswerQuestion() = default;
TNoAnswerQuestion::~TNoAnswerQuestion() = default;

QMessageBox* TNoAnswerQuestion::Box() const {
    return FBox && FBox->isVisible() ? FBox.get() : nullptr;
}

// Box() is null when no box was made or the shown one was closed. A call while the box is visible
// does nothing, so repeated polls never stack boxes. After a close, a new box replaces FBox, and
// the old one is destroyed.
void TNoAnswerQuestion::Ask(const QString& folder, qint64 pid) {
    if (Box() != nullptr) {
        return;
    }
    const QString copy = pid > 0
                             ? lang::tr("The Device Manager already running on the folder %1 (process %2)")
                                   .arg(folder)
                                   .arg(pid)
                             : lang::tr("The Device Manager already running on the folder %1").arg(folder);
    const QString text = copy + lang::tr(" does not answer.");
    LogToStderr(text);
    // Has no parent: a top-level window owned only by FBox, so destroying this object closes it.
    FBox = std::make_unique<QMessageBox>(QMessageBox::Warning, lang::tr("Vantor Device Manager"), text,
                                         QMessageBox::NoButton);
    FBox->setAccessibleName(lang::tr("Vantor Device Manager"));
    FBox->setInformativeText(lang::tr("It may be busy loading or saving its files, or it may have stopped. "
                                      "Wait for it, or end this start?"));
    QPushButton* wait = FBox->addButton(lang::tr("Wait"), QMessageBox::AcceptRole);
    wait->setAccessibleName(lang::tr("Wait"));
    QPushButton* end = FBox->addButton(lang::tr("End"), QMessageBox::RejectRole);
    end->setAccessibleName(lang::tr("End"));
    FBox->setDefaultButton(wait);
    FBox->setEscapeButton(end);
    FBox->setWindowModality(Qt::NonModal);
    // The box is the connection's context object, so the connection ends with the box. Nothing
    // ever clears FEndChosen. With no callback set, "Wait" only closes the box.
    QObject::connect(FBox.get(), &QMessageBox::buttonClicked, FBox.get(), [this, end](QAbstractButton* b) {
        if (b == end) {
            FEndChosen = true;
        } else if (FOnWait) {
            FOnWait();
        }
    });
    FBox->show();
}
