// The file a state-file dialog or the firmware upload works on, named as text
// or as the bytes typed on the command line: those need not be text in any
// encoding, and the file opened is exactly the one they name.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

class NamedFile
{
public:
    void setFileName(const QString &path)
    {
        fileName_ = path;
        filePath_ = QFile::encodeName(path);
    }
    void setFileName(const QByteArray &path)
    {
        fileName_ = QFile::decodeName(path);
        filePath_ = path;
    }
    QString fileName() const { return fileName_; }

protected:
    // fileName() as the file system spells it.
    const QByteArray &filePath() const { return filePath_; }

private:
    QString fileName_;
    QByteArray filePath_;
};
