/*
 * Draws a dotted focus frame over the base style's default push buttons and moves disabled text
 * colours until they reach a contrast of 4.5. applyAccessibleLook() puts both on the running
 * application, so it needs the QApplication to exist. It takes the colours from readablePalette(),
 * which has readableOn() search for each one by measuring candidates with contrastRatio().
 */
#include "accessiblestyle.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include <cmath>

namespace {

constexpr double readableContrast = 4.5;

double luminance(const QColor &color)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF())
        + 0.0722 * channel(rgb.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double share)
{
    // A share of 0 gives from and 1 gives to; the alpha is from's throughout.
    const QColor a = from.toRgb(), b = to.toRgb();
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * share,
                            a.greenF() + (b.greenF() - a.greenF()) * share,
                            a.blueF() + (b.blueF() - a.blueF()) * share, a.alphaF());
}

// The text colour moved toward black or white, whichever stands further from the background,
// by the least share that reads.
QColor readableOn(const QColor &text, const QColor &background)
{
    if (contrastRatio(text, background) >= readableContrast)
        return text;
    // Black and white contrast equally with a background of luminance about 0.179. At 0.18 black
    // gives 0.23 / 0.05 = 4.6 and white 1.05 / 0.23 = 4.57, so the chosen extreme reaches 4.5 on
    // any background.
    const QColor extreme = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    double low = 0, high = 1;
    // high is 1 or a share that passed the test, so it is the one to return; twenty halvings bring
    // it within a millionth of low.
    for (int step = 0; step < 20; ++step) {
        const double share = (low + high) / 2;
        if (contrastRatio(mixed(text, extreme, share), background) >= readableContrast)
            high = share;
        else
            low = share;
    }
    return mixed(text, extreme, high);
}

} // namespace

AccessibleStyle::AccessibleStyle(QStyle *base) : QProxyStyle(base) { }

AccessibleStyle::~AccessibleStyle() = default;

void AccessibleStyle::drawControl(ControlElement element, const QStyleOption *option,
                                  QPainter *painter, const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    // State_KeyboardFocusChange limits the frame to focus moved by the keyboard, so a mouse click
    // does not bring it up.
    if (element != CE_PushButton || !button
        || !(button->features & QStyleOptionButton::DefaultButton)
        || !(option->state & State_HasFocus) || !(option->state & State_KeyboardFocusChange))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, hence 5 against
    // 4: on a button 80 wide the lines fall at 4 and 75, leaving four pixels on each side.
    painter->drawRect(option->rect.adjusted(4, 4, -5, -5));
    painter->restore();
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = luminance(a), second = luminance(b);
    return (qMax(first, second) + 0.05) / (qMin(first, second) + 0.05);
}

QPalette readablePalette(const QPalette &palette)
{
    QPalette result = palette;
    const struct
    {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    } pairs[] = {{QPalette::WindowText, QPalette::Window},
                 {QPalette::Text, QPalette::Base},
                 {QPalette::ButtonText, QPalette::Button}};
    for (const auto &pair : pairs) {
        const QColor background = palette.color(QPalette::Disabled, pair.background);
        result.setColor(QPalette::Disabled, pair.text,
                        readableOn(palette.color(QPalette::Disabled, pair.text), background));
    }
    return result;
}

void applyAccessibleLook()
{
    // The cast keeps a second call from wrapping the style again. The base is a new instance made
    // by name because the proxy takes ownership of it, while setStyle() deletes the style it
    // replaces.
    if (!qobject_cast<AccessibleStyle *>(QApplication::style())) {
        QStyle *base = QStyleFactory::create(QApplication::style()->objectName());
        QApplication::setStyle(new AccessibleStyle(base));
    }
    // Read after setStyle(), which can itself change the application's palette.
    const QPalette readable = readablePalette(QApplication::palette());
    if (readable != QApplication::palette())
        QApplication::setPalette(readable);
}
