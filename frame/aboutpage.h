// The About tab: a white header with logo and title over a light-grey body
// with contact details, supported controllers and versions.
#pragma once

#include <QFrame>
#include <QString>
#include <QVector>
#include <QWidget>

#include "kelcontentframe.h"

class QLabel;
class QPaintEvent;

class AboutHeader : public QFrame
{
    Q_OBJECT
public:
    explicit AboutHeader(QWidget *parent = nullptr);

    QLabel *logoLabel() const { return logo_; }
    QWidget *titleWidget() const { return title_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *logo_;
    QWidget *title_;
};

class AboutContent : public KelContentFrame
{
    Q_OBJECT
public:
    // `controllerFound`: a controller answered at start-up; otherwise the
    // page warns that none was detected.
    AboutContent(QWidget *parent, const QString &versions, bool controllerFound);

    void setDriverVersion100(const QString &text);
    void setDriverVersionMT(const QString &text);

    QLabel *appLabel() const { return appLabel_; }
    QLabel *libraryLabel() const { return libraryLabel_; }
    QLabel *driverLabel() const { return driverLabel_; }
    QLabel *rightsLabel() const { return rightsLabel_; }
    QLabel *warningLabel() const { return warningLabel_; }
    const QVector<QWidget *> &controllerLabels() const { return controllerLabels_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildControllerLabels();
    void buildVersionLabels(const QString &versions);
    void buildContactLabels();
    void buildFooter(bool controllerFound);
    void buildLayout();
    void rebuildDriverLabel();

    QLabel *supportedHeading_;
    QLabel *versionHeading_;
    QVector<QWidget *> controllerLabels_;
    QLabel *appLabel_;
    QLabel *libraryLabel_;
    QLabel *driverLabel_;
    QLabel *contactHeading_;
    QLabel *addressLabel_;
    QLabel *contactLabel_;
    QLabel *rightsLabel_;
    QLabel *warningLabel_;
    QString driverVersion100_;
    QString driverVersionMT_;
};

class AboutPage : public QWidget
{
    Q_OBJECT
public:
    AboutPage(QWidget *parent, const QString &versions, bool controllerFound);

    void setDriverVersion100(const QString &text);
    void setDriverVersionMT(const QString &text);

    AboutHeader *header() const { return header_; }
    AboutContent *content() const { return content_; }

private:
    AboutHeader *header_;
    AboutContent *content_;
};

// The year of the program's build, from the compiler's build date.
int buildYear();
