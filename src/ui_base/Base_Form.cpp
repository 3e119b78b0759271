#include "Base_Form.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

thread_local bool TBaseForm::NextIsIndependent = false;

TBaseForm::TBaseForm(QWidget* owner) : QWidget(nullptr, Qt::Window), FIndependent(NextIsIndependent) {
    NextIsIndependent = false;
    // An owned window stays a top-level window of its own but belongs to its
    // owner: it shares the owner's task-bar entry, stays above it and is
    // destroyed with it. An independent window has no parent at all.
    if (!FIndependent && owner != nullptr)
        setParent(owner, Qt::Window);
    // Hints come from the window's own controls only, never from a parent.
    setToolTip(QString());
}

TBaseForm::~TBaseForm() {
    // Reached without RunCleanUp only through a plain delete; the overrides
    // are gone by now, so only the base part can be cleaned up.
    FCleanedUp = true;
}

void TBaseForm::RunCleanUp() {
    if (FCleanedUp)
        return;
    FCleanedUp = true;
    CleanUp();
    // Child windows are freed by the platform destruction that follows; their
    // own clean-up must see them whole, so it runs now.
    const auto children = findChildren<TBaseForm*>(Qt::FindDirectChildrenOnly);
    for (TBaseForm* child : children)
        child->RunCleanUp();
}

void TBaseForm::Destroy(TBaseForm* form) {
    if (form == nullptr)
        return;
    form->RunCleanUp();
    delete form;
}

bool TBaseForm::event(QEvent* event) {
    // deleteLater() and WA_DeleteOnClose end here, right before the delete.
    if (event->type() == QEvent::DeferredDelete)
        RunCleanUp();
    return QWidget::event(event);
}

void TBaseForm::ShowUp() {
    if (QApplication::activeModalWidget() != nullptr)
        return;
    setWindowState(Qt::WindowNoState);
    show();
    raise();
    activateWindow();
    if (QWindow* w = windowHandle())
        w->requestActivate();
}

QMessageBox::StandardButton TBaseForm::ShowMessage(const QString& text, QMessageBox::Icon kind,
                                                   int helpContext, QMessageBox::StandardButtons buttons) {
    Q_UNUSED(helpContext);
    QMessageBox box(kind, windowTitle().isEmpty() ? QApplication::applicationName() : windowTitle(), text,
                    buttons, this);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
