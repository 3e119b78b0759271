#include "UserMessages.h"

#include "lang.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

void LogToStderr(const QString& text) {
    std::fprintf(stderr, "vantor: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void ShowStartupError(QWidget* parent, const QString& text) {
    LogToStderr(text);
    QMessageBox box(QMessageBox::Critical, lang::tr("Error"), text, QMessageBox::Ok, parent);
    box.setAccessibleName(lang::tr("Error"));
    box.exec();
}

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
    box.setEscapeButton(giveUp);
    box.exec();
    return box.clickedButton() == retry ? TWriteFailureChoice::Retry : TWriteFailureChoice::GiveUp;
}
