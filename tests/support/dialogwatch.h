// A bound on the dialogs that widget tests answer: a message box or file
// dialog still open after the limit fails the running test with its title
// and text and is closed, so an answer that never lands ends the test at
// once instead of hanging it until ctest's timeout.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

class StuckDialogWatch
{
public:
    explicit StuckDialogWatch(int limitMs = 10000) : limitMs_(limitMs)
    {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
        timer_.start();
    }

    // Whether w is a dialog a test answers (procedure windows may stay up
    // as long as their test drives them).
    static bool isAnswered(const QWidget *w)
    {
        return qobject_cast<const QMessageBox *>(w) || qobject_cast<const QFileDialog *>(w);
    }

private:
    void check()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !isAnswered(w)) {
            current_ = nullptr;
            return;
        }
        if (current_ != w) {
            current_ = w;
            since_.start();
            return;
        }
        if (since_.elapsed() < limitMs_) return;
        QString text;
        if (auto *box = qobject_cast<QMessageBox *>(w)) text = box->text();
        ADD_FAILURE() << "dialog \"" << w->windowTitle().toStdString() << "\" ("
                      << w->metaObject()->className() << ") still open after " << limitMs_
                      << " ms: " << text.toStdString();
        current_ = nullptr;
        static_cast<QDialog *>(w)->done(QDialog::Rejected);
    }

    int limitMs_;
    QTimer timer_;
    QPointer<QWidget> current_;
    QElapsedTimer since_;
};
