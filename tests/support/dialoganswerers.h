// Answering the message boxes and file dialogs that in-process widget tests
// open, each with a bound.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include "qtwait.h"

// Counts the answers given to one dialog: one that is still open after a few
// has refused them, and is closed with a test failure rather than answered
// for ever.
class AnswerBound
{
public:
    // False (and the dialog closed) once d has had its last chance.
    bool allow(QDialog *d, const char *what)
    {
        if (d != dialog_) {
            dialog_ = d;
            tries_ = 0;
        }
        if (++tries_ <= kTries) return true;
        ADD_FAILURE() << what << " \"" << d->windowTitle().toStdString()
                      << "\" did not close after " << kTries << " answers";
        dialog_ = nullptr;
        d->done(QDialog::Rejected);
        return false;
    }

private:
    static constexpr int kTries = 10;
    QPointer<QDialog> dialog_;
    int tries_ = 0;
};

// Answers every message box that opens with the given button and records its
// text; stops with the object.
class MessageBoxAnswerer
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer)
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !bound_.allow(box, "message box")) return;
            texts.append(box->text());
            if (QAbstractButton *b = box->button(answer_)) b->click();
        });
        timer_.start();
    }
    QStringList texts;

private:
    QMessageBox::StandardButton answer_;
    QTimer timer_;
    AnswerBound bound_;
};

// Answers every file dialog that opens: types the path into its file-name
// field and accepts, or cancels when the path is empty. What each dialog
// showed is recorded. The name is typed rather than given to selectFile(),
// which leaves the field alone while it has the focus, so that the dialog
// would take its directory as the choice and stay open.
class FileDialogAnswerer
{
public:
    explicit FileDialogAnswerer(const QString &path = QString()) : path(path)
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!fd || !fd->isVisible() || !bound_.allow(fd, "file dialog")) return;
            titles.append(fd->windowTitle());
            filters = fd->nameFilters();
            shownNames.append(fd->selectedFiles().value(0));
            saveMode = fd->acceptMode() == QFileDialog::AcceptSave;
            if (this->path.isEmpty()) {
                fd->reject();
                return;
            }
            if (auto *edit = fd->findChild<QLineEdit *>("fileNameEdit"))
                edit->setText(this->path);
            else
                fd->selectFile(this->path);
            QMetaObject::invokeMethod(fd, "accept");
        });
        timer_.start();
    }
    QString path; // empty: cancel
    QStringList titles, filters, shownNames;
    bool saveMode = false;

private:
    QTimer timer_;
    AnswerBound bound_;
};
