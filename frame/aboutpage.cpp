/*
 * Builds the About tab from three widgets. AboutHeader paints a white strip holding the logo and
 * the title, and AboutContent paints a light-grey body that splits the versions text, lays out
 * three columns and shows a footer. AboutPage stacks the two with no gap between them and passes
 * the driver texts on to the content. The content's constructor runs its build steps in a fixed
 * order, because the layout step places labels that the earlier steps create. The driver label can
 * be rewritten at any later time through the setters.
 */
#include "aboutpage.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace
{

// Starts from a copy of the given font, so its family and style are kept and only the size and the
// weight change.
QFont pointFont(const QFont &base, int points, bool bold = false)
{
    QFont f = base;
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    // Headings get a trailing colon and 13-point bold; body labels use 10-point regular.
    auto *label = new QLabel(text + ":", parent);
    label->setFont(pointFont(label->font(), 13, true));
    return label;
}

QLabel *bodyLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(pointFont(label->font(), 10));
    return label;
}

} // namespace

int buildYear()
{
    // __DATE__ is "Mmm dd yyyy".
    static const char date[] = __DATE__;
    // The year begins at offset 7, after the month and day fields and their blanks, so toInt reads
    // just the four year digits.
    return QString::fromLatin1(date + 7).toInt();
}

AboutHeader::AboutHeader(QWidget *parent) : QFrame(parent)
{
    QPixmap image(":/images/kelvane_transparent.png");
    logo_ = new QLabel(this);
    // Drawn with its alpha channel over the white header: a 1-bit mask
    // would cut away the anti-aliased edges of the letters.
    logo_->setPixmap(image);
    // Leaves 20 pixels beyond the image height. A pixmap that fails to load is null and has height
    // 0, which caps the header at 20.
    setMaximumHeight(image.height() + 20);

    title_ = new QWidget(this);
    auto *name = new QLabel(tr("Kelset"), title_);
    name->setFont(pointFont(name->font(), 20));
    auto *tm = new QLabel(tr("TM"), title_);
    tm->setFont(pointFont(tm->font(), 10));
    tm->setAlignment(Qt::AlignTop);
    auto *edition = new QLabel(tr("Linux Edition"), title_);
    edition->setFont(pointFont(edition->font(), 10));
    edition->setAlignment(Qt::AlignRight);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(name);
    auto *column = new QVBoxLayout;
    column->addLayout(nameRow);
    column->addWidget(edition);
    column->addStretch();
    auto *titleLayout = new QHBoxLayout(title_);
    // The 26-pixel top margin lowers the title, and "TM" beside the column is top-aligned so it
    // sits high like a superscript.
    titleLayout->setContentsMargins(0, 26, 0, 0);
    titleLayout->addLayout(column);
    titleLayout->addWidget(tm);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(40);
    layout->addWidget(logo_);
    layout->addStretch();
    layout->addWidget(title_);
    layout->addSpacing(106);
}

void AboutHeader::paintEvent(QPaintEvent *event)
{
    {
        // The painter is scoped so it ends before QFrame paints, which keeps two painters from
        // being active on the widget at once; the frame is then drawn over the white.
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
    }
    QFrame::paintEvent(event);
}

AboutContent::AboutContent(QWidget *parent, const QString &versions, bool controllerFound)
    : KelContentFrame(parent)
{
    // buildLayout must come last, because it adds every label the earlier steps made.
    buildControllerLabels();
    buildVersionLabels(versions);
    buildContactLabels();
    buildFooter(controllerFound);
    buildLayout();
}

void AboutContent::buildControllerLabels()
{
    supportedHeading_ = heading(tr("Supported Controllers"), this);
    // The first entry is one label with three lines.
    const char *const parts[] = {"KLV100-S1\nKLV100-U1\nKLV100-U2", "KLV200-U1", "KLV300-U1"};
    for (const char *p : parts)
        controllerLabels_.append(bodyLabel(QString::fromLatin1(p), this));
}

void AboutContent::buildVersionLabels(const QString &versions)
{
    versionHeading_ = heading(tr("Kelset Version"), this);
    QString app = versions;
    QString library = tr("Unknown");
    // Only the first two '|' fields are used. "A|B|C" gives app "A" and library "B", and a text
    // with no '|' becomes the app text with the library shown as "Unknown".
    int bar = versions.indexOf('|');
    if (bar >= 0) {
        app = versions.left(bar);
        library = versions.mid(bar + 1).section('|', 0, 0);
    }
    appLabel_ = bodyLabel(tr("App") + ": " + app, this);
    libraryLabel_ = bodyLabel(tr("Library") + ": " + library, this);
    driverLabel_ = new QLabel(tr("Drivers") + ":\n - KLV100: " + driverVersion100_ +
                                  "\n - KLV_MT: " + driverVersionMT_,
                              this);
    // Shown only until the main window supplies the texts read at start-up.
    driverVersion100_ = "unknown1";
    driverVersionMT_ = "unknown2";
}

void AboutContent::buildContactLabels()
{
    contactHeading_ = heading(tr("Contact Details"), this);
    addressLabel_ = bodyLabel(tr("Kelvane Touch Systems Ltd\n"
                                 "Unit 4, Riverside Works\n"
                                 "Mill Lane\n"
                                 "Kelbridge KB3 7TQ\n"
                                 "United Kingdom"),
                              this);
    contactLabel_ = bodyLabel(tr("Tel: +44 1632 960 410<br>"
                                 "Fax: +44 1632 960 411<br>"
                                 "Support: <a href=\"https://support.kelvane.example/\">"
                                 "support.kelvane.example</a><br>"
                                 "E-mail: <a href=\"mailto:support@kelvane.example\">"
                                 "support@kelvane.example</a>"),
                              this);
    // Rich text with mouse-accessible links, and external opening enabled, lets a click open the
    // link through the desktop's handler.
    contactLabel_->setTextFormat(Qt::RichText);
    contactLabel_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    contactLabel_->setOpenExternalLinks(true);
}

void AboutContent::buildFooter(bool controllerFound)
{
    rightsLabel_ = bodyLabel(
        tr("Copyright (C) %1 Kelvane Touch Systems Ltd. All rights reserved.").arg(buildYear()),
        this);
    // The 30-pixel left margin matches the spacing at the start of the column row, so the footer
    // lines up with the left column.
    rightsLabel_->setContentsMargins(30, 0, 0, 0);

    // No parent: the page's layout adopts it.
    warningLabel_ =
        new QLabel("No KLV100, 200 or 300 detected. Connect a controller and restart application");
    warningLabel_->setFont(pointFont(warningLabel_->font(), 10));
    warningLabel_->setContentsMargins(30, 0, 0, 0);
    warningLabel_->setStyleSheet("QLabel { background-color : white; color : red; }");
    // When hidden it keeps its place in the layout, ready to be shown again.
    if (controllerFound) warningLabel_->hide();
}

void AboutContent::buildLayout()
{
    // Three columns: contact details on the left, supported controllers in the middle and versions
    // on the right. Stretches between them spread the columns across the width.
    auto *left = new QVBoxLayout;
    left->addWidget(contactHeading_);
    left->addWidget(addressLabel_);
    left->addStretch();
    left->addWidget(contactLabel_);
    left->addStretch();

    auto *middle = new QVBoxLayout;
    middle->addWidget(supportedHeading_);
    for (QWidget *w : controllerLabels_)
        middle->addWidget(w);
    middle->addStretch();

    auto *right = new QVBoxLayout;
    right->addWidget(versionHeading_);
    right->addWidget(appLabel_);
    right->addWidget(libraryLabel_);
    right->addWidget(driverLabel_);
    right->addStretch();

    auto *row = new QHBoxLayout;
    row->addSpacing(30);
    row->addLayout(left);
    row->addStretch();
    row->addLayout(middle);
    row->addStretch();
    row->addLayout(right);
    row->addSpacing(80);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(rightsLabel_);
    layout->addWidget(warningLabel_);
}

void AboutContent::setDriverVersion100(const QString &text)
{
    driverVersion100_ = text;
    // Each setter rewrites the whole label, so the other driver text is kept as last set.
    rebuildDriverLabel();
}

void AboutContent::setDriverVersionMT(const QString &text)
{
    driverVersionMT_ = text;
    rebuildDriverLabel();
}

void AboutContent::rebuildDriverLabel()
{
    driverLabel_->setText(tr("Kernel Drivers") + ":\n - KLV100: " + driverVersion100_ +
                          "\n - KLV_MT: " + driverVersionMT_);
    // driverLabel_ is a plain QLabel with the default font, so it takes the 10-point body font
    // from the address label here.
    driverLabel_->setFont(addressLabel_->font());
}

void AboutContent::paintEvent(QPaintEvent *event)
{
    {
        // Light grey where the other pages are white.
        QPainter painter(this);
        painter.fillRect(rect(), QColor(240, 240, 240, 255));
    }
    // Past KelContentFrame's, whose white would cover the grey.
    QFrame::paintEvent(event); // NOLINT(bugprone-parent-virtual-call)
}

AboutPage::AboutPage(QWidget *parent, const QString &versions, bool controllerFound)
    : QWidget(parent)
{
    header_ = new AboutHeader(this);
    content_ = new AboutContent(this, versions, controllerFound);
    auto *layout = new QVBoxLayout(this);
    // With zero spacing and margins, the white header meets the grey body with no seam.
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header_);
    layout->addWidget(content_);
}

void AboutPage::setDriverVersion100(const QString &text)
{
    content_->setDriverVersion100(text);
}

void AboutPage::setDriverVersionMT(const QString &text)
{
    content_->setDriverVersionMT(text);
}
