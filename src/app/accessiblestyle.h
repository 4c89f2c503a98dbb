#pragma once

#include <QProxyStyle>

class QColor;
class QPalette;

// The desktop's style with the focus shown where it would not be: on a default push button,
// which most styles already draw highlighted whether it has the focus or not.
class AccessibleStyle : public QProxyStyle
{
    Q_OBJECT
    Q_DISABLE_COPY(AccessibleStyle)

public:
    explicit AccessibleStyle(QStyle *base = nullptr);
    ~AccessibleStyle() override;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};

// The contrast of two colours as WCAG measures it: from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// The palette with its disabled texts darkened or lightened, as far as needed and no further,
// to stand at least 4.5:1 against their backgrounds.
QPalette readablePalette(const QPalette &palette);

// Puts AccessibleStyle and the readable palette on the application, once.
void applyAccessibleLook();
