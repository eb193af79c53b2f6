// A strip under the position bar showing the loudness of the playing recording
// over its whole length, with the play position; a click seeks there.
#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

namespace ls {

class WaveformStrip : public QWidget {
    Q_OBJECT
public:
    explicit WaveformStrip(QWidget *parent = nullptr);

    void setPeaks(std::vector<int16_t> peaks);
    void clear();
    void setPosition(int64_t positionMs, int64_t durationMs);
    bool hasPeaks() const { return !peaks_.empty(); }
    QSize sizeHint() const override { return {400, 40}; }

Q_SIGNALS:
    void seekRequested(int64_t positionMs);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::vector<int16_t> peaks_;
    int64_t positionMs_ = 0;
    int64_t durationMs_ = 0;
};

} // namespace ls
