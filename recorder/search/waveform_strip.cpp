/*
 * Draws one vertical bar per pixel column from a list of loudness peaks, stretched or squeezed to
 * the widget's width, with a red line at the play position. Bars left of that line use the
 * highlight colour and bars right of it the text colour. setPeaks, setPosition and clear only
 * store state and schedule a repaint; a left click is turned back into milliseconds and sent out
 * through seekRequested.
 */
#include "search/waveform_strip.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ls {

WaveformStrip::WaveformStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("waveformStrip"));
    setMinimumHeight(32);
    setCursor(Qt::PointingHandCursor);
}

void WaveformStrip::setPeaks(std::vector<int16_t> peaks)
{
    peaks_ = std::move(peaks);
    update();
}

void WaveformStrip::clear()
{
    peaks_.clear();
    positionMs_ = 0;
    durationMs_ = 0;
    update();
}

void WaveformStrip::setPosition(int64_t positionMs, int64_t durationMs)
{
    positionMs_ = positionMs;
    durationMs_ = durationMs;
    update();
}

void WaveformStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    if (peaks_.empty())
        return;
    const int w = width();
    const int mid = height() / 2;
    // The play line's x is position × width / duration; for example, 30000 ms of 60000 ms on a
    // 400-pixel strip gives x 200. A zero duration puts it at 0.
    const int playedX = durationMs_ > 0 ? static_cast<int>(positionMs_ * w / durationMs_) : 0;
    const QColor played = palette().highlight().color();
    const QColor ahead = palette().text().color();
    for (int x = 0; x < w; ++x) {
        // Column x covers peaks from x·n/w up to (x+1)·n/w. With 1000 peaks on 400 pixels, column
        // 0 takes entries 0 and 1. With fewer peaks than pixels, `to` is at least from+1, so
        // neighbouring columns repeat one peak.
        const size_t from = static_cast<size_t>(x) * peaks_.size() / static_cast<size_t>(w);
        const size_t to =
            std::max(from + 1, static_cast<size_t>(x + 1) * peaks_.size() / static_cast<size_t>(w));
        int16_t peak = 0;
        for (size_t i = from; i < to && i < peaks_.size(); ++i)
            peak = std::max(peak, peaks_[i]);
        // The loudest peak of the column is scaled to the half height; the minimum of 1 keeps
        // silence visible as a short tick.
        const int half = std::max(1, peak * (mid - 1) / 32767);
        p.setPen(x < playedX ? played : ahead);
        p.drawLine(x, mid - half, x, mid + half);
    }
    p.setPen(QPen(Qt::red, 1));
    p.drawLine(playedX, 0, playedX, height());
}

void WaveformStrip::mousePressEvent(QMouseEvent *event)
{
    if (durationMs_ <= 0 || width() <= 0 || event->button() != Qt::LeftButton)
        return;
    // Clicks are clamped to the strip, so the requested position stays between 0 and the duration.
    const int64_t x = std::clamp<int64_t>(static_cast<int64_t>(event->position().x()), 0, width());
    Q_EMIT seekRequested(x * durationMs_ / width());
}

} // namespace ls
