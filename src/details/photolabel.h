#pragma once

#include <QLabel>
#include <QPixmap>

// The photo viewer's picture: draws the part of the photo that is exposed, at the scale it is
// shown at, straight from the decoded photo, so a zoomed photo takes no more memory than the
// photo itself. Without a photo it is a plain label for the viewer's texts.
class PhotoLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY(PhotoLabel)

public:
    explicit PhotoLabel(QWidget *parent = nullptr);
    ~PhotoLabel() override;

    void setPhoto(const QPixmap &photo, double scale);
    double scale() const { return photoScale; }
    // The photo's size on the screen; empty without a photo.
    QSize drawnSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double photoScale = 1;
};
