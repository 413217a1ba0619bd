// volume.cpp - see volume.h.
#include "host/volume.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

constexpr double SAMPLE_PEAK = 32767;

bool ends_with_nocase(const std::string& text, const std::string& end)
{
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
    return true;
}

std::optional<double> number(const std::string& text)
{
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const std::string word = text.substr(first, last - first + 1);
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace

double gain_of_db(double db)
{
    return std::pow(10.0, db / 20);
}

std::optional<double> parse_volume(const std::string& text)
{
    const double max_gain = gain_of_db(VOLUME_MAX_DB);
    if (!text.empty() && text.back() == '%') {
        const auto percent = number(text.substr(0, text.size() - 1));
        if (!percent || *percent < 0 || *percent / 100 > max_gain + 1e-9) return std::nullopt;
        if (*percent > 0 && 20 * std::log10(*percent / 100) < VOLUME_MIN_DB) return std::nullopt;
        return *percent / 100;
    }
    const std::string db_text = ends_with_nocase(text, "db") ? text.substr(0, text.size() - 2) : text;
    const auto db = number(db_text);
    if (!db || *db < VOLUME_MIN_DB || *db > VOLUME_MAX_DB) return std::nullopt;
    return *db == 0 ? 1.0 : gain_of_db(*db);
}

std::string volume_text(double gain)
{
    if (gain <= 0) return "mute";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dB", 20 * std::log10(gain));
    return text;
}

double Volume::step(int steps)
{
    const double now = gain();
    double db = now > 0 ? 20 * std::log10(now) : VOLUME_MIN_DB - VOLUME_KEY_STEP_DB;
    db = std::round(db / VOLUME_KEY_STEP_DB) * VOLUME_KEY_STEP_DB + steps * VOLUME_KEY_STEP_DB;
    const double gain = db < VOLUME_MIN_DB ? 0.0 : db == 0 ? 1.0 : gain_of_db(std::min(db, VOLUME_MAX_DB));
    set_gain(gain);
    return gain;
}

void Volume::on_audio(const int16_t* samples, size_t count, uint32_t rate_hz)
{
    const double gain = gain_.load();
    if (gain == 1 && limit_ == 1) {
        listener_->on_audio(samples, count, rate_hz);
        return;
    }
    out_.resize(count);
    // The limiter's factor climbs back to 1 by this share of what is left
    // each sample (a time constant of LIMITER_RELEASE_SECONDS).
    const double release = 1 - std::exp(-1.0 / (LIMITER_RELEASE_SECONDS * rate_hz));
    for (size_t i = 0; i < count; ++i) {
        const double wanted = samples[i] * gain;
        const double magnitude = std::fabs(wanted);
        if (magnitude * limit_ > SAMPLE_PEAK) limit_ = SAMPLE_PEAK / magnitude;
        out_[i] = static_cast<int16_t>(std::lround(wanted * limit_));
        limit_ = std::min(1.0, limit_ + (1 - limit_) * release);
        if (limit_ > 1 - 1e-6) limit_ = 1;
    }
    listener_->on_audio(out_.data(), count, rate_hz);
}

} // namespace host
