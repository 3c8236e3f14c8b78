// Shared by the Install Wizard and main-window tests: answering the modal
// windows a step opens, with a bound so that nothing can hang.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "pagechecks.h" // PrintTo for QString
#include <string>

namespace wizardtest
{

// While it lives, looks at the active modal window every 10 ms: a message
// box is recorded and answered with `answer`; any other modal window is
// handed once to `onModal` (from the event loop), which must close it. Whatever is still open
// after `boundMs` is closed and counted in `forced`.
class ModalDriver
{
public:
    explicit ModalDriver(QMessageBox::StandardButton answer = QMessageBox::Ok, int boundMs = 8000)
        : answer_(answer), bound_(boundMs)
    {
        clock_.start();
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

    std::function<void(QWidget *)> onModal;
    QStringList boxTitles, boxTexts;
    QList<QMessageBox::Icon> boxIcons;
    QList<QMessageBox::StandardButtons> boxButtons;
    QList<Qt::TextFormat> boxFormats;
    int forced = 0;

private:
    void look()
    {
        QWidget *w = QApplication::activeModalWidget();
        // A dialog made modal after it was shown is not registered as modal.
        if (!w)
            for (QWidget *top : QApplication::topLevelWidgets())
                if (qobject_cast<QDialog *>(top) && top->isVisible()) w = top;
        if (!w || !w->isVisible()) {
            handled_ = nullptr;
            return;
        }
        if (clock_.elapsed() > bound_) {
            ++forced;
            w->close();
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            boxTitles << box->windowTitle();
            boxTexts << box->text();
            boxIcons << box->icon();
            boxButtons << box->standardButtons();
            boxFormats << box->textFormat();
            QAbstractButton *b = box->button(answer_);
            if (!b) b = box->button(QMessageBox::Ok);
            if (!b) b = box->button(QMessageBox::Discard);
            if (b) b->click();
            return;
        }
        if (w == handled_) return;
        handled_ = w;
        // Called from the event loop, not from this timer's slot: a box the
        // window opens meanwhile needs this timer to fire again.
        if (onModal) QTimer::singleShot(0, w, [this, w] { onModal(w); });
    }

    QMessageBox::StandardButton answer_;
    int bound_;
    QElapsedTimer clock_;
    QTimer timer_;
    QWidget *handled_ = nullptr;
};

// Runs the event loop for ms.
inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace wizardtest
