#include "kelcontentframe.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace
{

// Most hints are never shown: each takes its style sheet, which every
// polish of a styled widget parses and matches, the first time it shows.
class HintLabel : public QLabel
{
public:
    HintLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

    void setVisible(bool visible) override
    {
        if (visible && !styled_) {
            styled_ = true;
            setStyleSheet("background-color: rgb(250, 200, 100)");
        }
        QLabel::setVisible(visible);
    }

private:
    bool styled_ = false;
};

} // namespace

QLabel *createHintLabel(const QString &text, QWidget *parent)
{
    auto *label = new HintLabel(text, parent);
    label->hide();
    return label;
}

KelContentFrame::KelContentFrame(QWidget *parent) : QFrame(parent) {}

void KelContentFrame::reReadValues() {}

void KelContentFrame::showAltOverlay() {}

void KelContentFrame::hideAltOverlay() {}

void KelContentFrame::paintEvent(QPaintEvent *event)
{
    {
        // White whatever the style; the frame lines go on top.
        QPainter painter(this);
        painter.fillRect(0, 0, width(), height(), Qt::white);
    }
    QFrame::paintEvent(event);
}

KelConfigPage::KelConfigPage(const QString &title, QWidget *content, QWidget *parent)
    : QWidget(parent), content(content)
{
    Q_UNUSED(title);
    if (content) content->setParent(this);
    setLayout(createLayout());
}

KelConfigPage::KelConfigPage(QWidget *parent) : QWidget(parent) {}

QVBoxLayout *KelConfigPage::createLayout()
{
    auto *layout = new QVBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) layout->addWidget(content);
    return layout;
}

void KelConfigPage::reReadValues()
{
    if (auto *frame = qobject_cast<KelContentFrame *>(content)) frame->reReadValues();
}

QByteArray toCString(const QString *text)
{
    if (!text) return QByteArray("");
    return text->toUtf8();
}
