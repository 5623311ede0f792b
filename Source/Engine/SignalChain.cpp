/*
 * Runs each block through a triggered reverb and delay. The input is copied and delayed by the
 * lookahead while the detector, fed with the undelayed signal or the sidechain, computes one gain
 * curve for the send into the effects and one for the wet sum that comes out. process() drives
 * this path: the routing runs reverb and delay side by side or one into the other, and their sum
 * passes the EQ, the air shelf and the final mix. prepare() has to come first, as it sizes the
 * buffers and lines and sets the sample rate. After enough silence with nothing moving by itself,
 * the chain may sleep and skip blocks.
 */
#include "Engine/SignalChain.h"

#include "DSP/Params.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
float numberOrSilence (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// At -100 dB and below the gain is exactly 0, not 0.00001, so a level at the bottom is true
// silence.
float decibelsToGain (float dB) noexcept { return juce::Decibels::decibelsToGain (dB, -100.0f); }
float gainToMeterDb (float gain) noexcept { return gain > 0.0f ? juce::jmax (20.0f * std::log10 (gain), -100.0f) : -100.0f; }

// Read before write: the samples come out exactly `delay` samples late. A piece shorter than the
// delay is read in one go before it is written.
void delayThrough (DelayLine& line, float* data, int numSamples, float delay) noexcept
{
    constexpr int maxPiece = 512;
    // The piece is bounded by the local array and by what the line can read ahead at this delay.
    // With a limit of 600 and a block of 1200 samples the pieces are 512, 512 and 176.
    const auto piece = juce::jmin (maxPiece, line.getReadAheadLimit (delay));
    if (piece < 1)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto y = line.read (delay);
            line.write (data[i]);
            data[i] = y;
        }
        return;
    }

    float delayed[maxPiece];
    for (int done = 0; done < numSamples; done += piece)
    {
        const auto n = juce::jmin (piece, numSamples - done);
        // The input has to be in the line before the delayed samples overwrite it in place, hence
        // the detour through the local array.
        line.readAhead (delay, delayed, n);
        line.write (data + done, n);
        juce::FloatVectorOperations::copy (data + done, delayed, n);
    }
}

// How strongly the shimmer feeds each engine: the engines' own gains differ.
float shimmerInjectionGain (ReverbEngine engine) noexcept
{
    switch (engine)
    {
        case ReverbEngine::convolution: return 6.0f;
        case ReverbEngine::fdn: return 2.0f;
        case ReverbEngine::hall: break;
    }
    return 3.0f;
}

// Whether the shimmer's loop through the engine could hold its sound up by itself: then a tail
// below -120 dBFS would not die away but rise again. Through the Hall at its longest, largest and
// brightest the loop holds up from a gain (amount x feedback x 0.85 x injection) of about 1.5;
// a third of that leaves room for engines and responses that give back more.
bool shimmerCanSustain (const ParameterSnapshot& p) noexcept
{
    // Amount 100 and feedback 50 through the fdn give 1 x 0.5 x 0.85 x 2 = 0.85, which counts as
    // sustaining; feedback 20 gives 0.34, which does not. The engine asked for is enough to judge
    // by, since isSettled also wants it to be the one running.
    const auto amount = p.shimOn ? juce::jlimit (0.0f, 1.0f, p.shimmerAmount * 0.01f) : 0.0f;
    const auto feedback = juce::jlimit (0.0f, 0.95f, p.shimmerFeedback * 0.01f);
    return amount * feedback * 0.85f * shimmerInjectionGain (p.revEngine) >= 0.5f;
}

// A section's level: its amount while it is on, nothing while it is off.
float sectionLevel (bool on, float levelPercent) noexcept
{
    // Switching a section off only moves this target to 0; the smoother in process() ramps down to
    // it, so the switch makes no click.
    return (on ? 1.0f : 0.0f) * juce::jlimit (0.0f, 1.0f, levelPercent / 100.0f);
}
}

SignalChain::SignalChain (ChainMeters metersToWrite) : meters (metersToWrite)
{
}

int SignalChain::lookaheadSamples (const ParameterSnapshot& p, double rate) noexcept
{
    // Cut to whole samples: 5 ms at 44100 Hz is 220.5 and gives 220. process() and ringSamples()
    // both ask here, so they agree on the delay.
    return (int) ((double) (p.trigLookahead * 0.001f) * rate);
}

float SignalChain::bufferPeakDb (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // Without channels or samples there is no peak to measure, and the meter's floor stands in for
    // it.
    if (buffer.getNumChannels() == 0 || numSamples <= 0)
        return -100.0f;

    return gainToMeterDb (buffer.getMagnitude (0, juce::jmin (numSamples, buffer.getNumSamples())));
}

void SignalChain::applyStereoWidth (float* left, float* right, int numSamples, float width) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Width 1 gives the input back, 0 puts the mid on both sides, 2 doubles the side. Left 1
        // and right 0 at width 2 give mid 0.5 and side 1, so 1.5 and -0.5: the sum of the channels
        // is the same at every width.
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (left[i] - right[i]) * 0.5f * width;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

//==============================================================================
void SignalChain::prepare (double newSampleRate, int samplesPerBlock, bool nonRealtime, const ParameterSnapshot& p)
{
    sampleRate = newSampleRate;
    // A host that announces 0 samples still gets buffers of one sample.
    maxBlockSize = juce::jmax (1, samplesPerBlock);
    const auto n = maxBlockSize;

    meters.readings.prepare (sampleRate);
    detector.prepare (sampleRate);
    fdn.prepare (sampleRate);
    hall.prepare (sampleRate);
    shimmer.prepare (sampleRate, n);
    convolution.setNonRealtime (nonRealtime);
    convolution.prepare (sampleRate, n);
    delay.prepare (sampleRate);
    wetEq.prepare (sampleRate);

    // Room for the longest delay asked for later, with some to spare: at 48000 Hz the 0.3 s lines
    // hold about 14412 samples, while applyPreDelay stops at 250 ms, which is 12000.
    const auto capacity = [this] (double seconds) { return juce::jmax (4, (int) std::floor (seconds * sampleRate) + 12); };
    for (auto* line : { &preDelayLeft, &preDelayRight })
        line->setCapacity (capacity (0.3));
    // These lines bound the lookahead: a range for trigLookahead that goes beyond 30 ms needs a
    // larger figure here.
    for (auto* line : { &lookaheadLeft, &lookaheadRight })
        line->setCapacity (capacity (0.03));

    // The old contents are neither kept nor cleared. That works because process() writes each of
    // these buffers before reading it.
    for (auto* buffer : { &dryBuffer, &sendBuffer, &reverbBuffer, &delayBuffer, &wetBuffer, &outgoingBuffer })
        buffer->setSize (2, n, false, false, true);
    // 30 ms, 1440 samples at 48000 Hz, for both the engine crossfade and the outOn fade. At least
    // 1, because both divide by it.
    switchSamples = juce::jmax (1, (int) std::lround (0.03 * sampleRate));

    detectorSignal.assign ((size_t) n, 0.0f);
    wetGainCurve.assign ((size_t) n, 1.0f);
    sendGainCurve.assign ((size_t) n, 1.0f);

    const auto rampSamples = (int) std::floor (0.02 * sampleRate);
    const std::pair<juce::SmoothedValue<float>*, float> smoothed[] = {
        { &mixSmoothed, p.mix / 100.0f },
        { &wetLevelSmoothed, decibelsToGain (p.wetLevel) },
        { &outGainSmoothed, decibelsToGain (p.outGain) },
        { &reverbLevelSmoothed, p.revLevel / 100.0f },
        { &delayLevelSmoothed, p.dlyLevel / 100.0f },
    };
    for (const auto& [value, start] : smoothed)
    {
        // reset() sets the ramp length, 20 ms, and the next call makes start and target equal, so
        // no ramp sets out from a value left by an earlier run.
        value->reset (rampSamples);
        value->setCurrentAndTargetValue (start);
    }

    // Comes last, since it clears the lines sized above and gives detectorMonitor its length from
    // maxBlockSize.
    reset();
}

void SignalChain::release()
{
    convolution.release();
}

void SignalChain::reset()
{
    detector.reset();
    fdn.reset();
    hall.reset();
    shimmer.reset();
    convolution.reset();
    delay.reset();
    wetEq.resetState();
    for (auto* line : { &preDelayLeft, &preDelayRight, &lookaheadLeft, &lookaheadRight })
        line->clear();
    for (int c = 0; c < 2; ++c)
    {
        reverbToneLowState[c] = 0.0f;
        reverbToneHighState[c] = 0.0f;
    }
    airShelf.reset();
    // Lies outside the 0 to 1 that applyAir works with, so its next call sees a change and
    // computes the shelf again, for a sample rate that may be new.
    lastAirAmount = -1.0f;
    detectorMonitor.assign ((size_t) maxBlockSize, 0.0f);
    sleep.reset();
    // Makes the next block take the engine and outOn as it finds them, without a fade from what
    // played before the reset.
    switchesStarted = false;
}

//==============================================================================
void SignalChain::process (const juce::AudioBuffer<float>& mainIn, juce::AudioBuffer<float>& mainOut,
                           const juce::AudioBuffer<float>& sidechain, const ParameterSnapshot& p, double bpm,
                           bool nonRealtime) noexcept
{
    const auto n = mainOut.getNumSamples();

    // Before anything is written: the host's input and output may be the same channels.
    const auto useSidechain = p.trigSource == 1 && sidechain.getNumChannels() > 0;
    // The sidechain counts only while it is the trigger source; then sound in it alone must keep
    // the chain awake, or the detector would miss it.
    const auto inputSilent = ChainSleep::isSilent (mainIn, n) && (! useSidechain || ChainSleep::isSilent (sidechain, n));
    if (sleep.isAsleep())
    {
        // A response loaded or cleared meanwhile is taken in as a block would take it.
        const auto convolutionSettled = p.revEngine != ReverbEngine::convolution || convolution.isSettled();
        if (inputSilent && sleep.staysAsleep (p, bpm) && convolutionSettled)
        {
            skipSilentBlock (mainOut, n);
            return;
        }
        // Sound, or a setting that moves on by itself: this whole block is worked as usual.
        sleep.wake();
    }

    if (dryBuffer.getNumSamples() < n)
    {
        // Only a host that breaks its promised block size gets here: the one place that allocates.
        for (auto* work : { &dryBuffer, &sendBuffer, &reverbBuffer, &delayBuffer, &wetBuffer, &outgoingBuffer })
            work->setSize (2, n, false, false, true);
        for (auto* curve : { &detectorSignal, &wetGainCurve, &sendGainCurve })
            curve->resize ((size_t) n);
    }

    dryBuffer.copyFrom (0, 0, mainIn, 0, 0, n);
    // With one input channel the index is min (1, 0) = 0, so both dry channels carry the same
    // signal. mainIn must have at least that one channel.
    dryBuffer.copyFrom (1, 0, mainIn, juce::jmin (1, mainIn.getNumChannels() - 1), 0, n);
    // Another plug-in's glitch must not reach a single loop of ours: a NaN or an infinity in the
    // input counts as silence.
    for (int c = 0; c < 2; ++c)
    {
        auto* dry = dryBuffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            dry[i] = numberOrSilence (dry[i]);
    }

    const auto* sourceA = useSidechain ? sidechain.getReadPointer (0) : dryBuffer.getReadPointer (0);
    const auto* sourceB = useSidechain ? sidechain.getReadPointer (juce::jmin (1, sidechain.getNumChannels() - 1))
                                       : dryBuffer.getReadPointer (1);
    // The sidechain has not been through the clean-up of the dry copy above, so its samples are
    // checked here, before they reach the detector's envelope.
    for (int i = 0; i < n; ++i)
        detectorSignal[(size_t) i] = (numberOrSilence (sourceA[i]) + numberOrSilence (sourceB[i])) * 0.5f;

    const auto lookahead = lookaheadSamples (p, sampleRate);
    if (lookahead > 0)
    {
        // Delayed only now, after the detector's signal was taken from the undelayed copy: the
        // gain curves then react `lookahead` samples before the sound that caused them arrives.
        // Done the other way round, both would shift together and the lookahead would have no
        // effect.
        delayThrough (lookaheadLeft, dryBuffer.getWritePointer (0), n, (float) lookahead);
        delayThrough (lookaheadRight, dryBuffer.getWritePointer (1), n, (float) lookahead);
    }

    setDetectorParameters (p);
    // With the trigger off the detector still runs, at depth 0, because the meter reads its
    // envelope and the stages below read both curves. The depth comes back from the detector, so
    // setDetectorParameters has to run first.
    detector.process (detectorSignal.data(), n, p.trigOn ? detector.getParameters().depth : 0.0f,
                      detectorMonitor.data(), (int) detectorMonitor.size(), wetGainCurve.data(), sendGainCurve.data());

    // Only the send is shaped here; dryBuffer stays as it is for the mix. The other curve waits
    // until mixOutput, where it also acts on the tails.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::multiply (sendBuffer.getWritePointer (c), dryBuffer.getReadPointer (c),
                                               sendGainCurve.data(), n);

    convolution.setNonRealtime (nonRealtime); // offline renders wait for the long tail
    // In the first block after a reset the crossfade is marked as finished and the outOn fade as
    // arrived, so chooseEngine and switchOutput find nothing to fade.
    if (! switchesStarted)
    {
        engine = p.revEngine;
        engineFadeDone = switchSamples;
        processedShare = p.outOn ? 1.0f : 0.0f;
        switchesStarted = true;
    }
    chooseEngine (p.revEngine);
    const auto copySend = [&] (juce::AudioBuffer<float>& to, const juce::AudioBuffer<float>& from) {
        for (int c = 0; c < 2; ++c)
            to.copyFrom (c, 0, from, c, 0, n);
    };

    // The section levels are applied only in the sum below, so in the serial routings the second
    // section hears the first one ahead of its level. The pre-delay sits directly before the
    // reverb in all three.
    switch (p.routing)
    {
        case Routing::reverbIntoDelay:
            copySend (reverbBuffer, sendBuffer);
            applyPreDelay (reverbBuffer, n, p, bpm);
            processReverbSection (reverbBuffer, n, p);
            copySend (delayBuffer, reverbBuffer);
            processDelaySection (delayBuffer, n, p, bpm);
            break;
        case Routing::delayIntoReverb:
            copySend (delayBuffer, sendBuffer);
            processDelaySection (delayBuffer, n, p, bpm);
            copySend (reverbBuffer, delayBuffer);
            applyPreDelay (reverbBuffer, n, p, bpm);
            processReverbSection (reverbBuffer, n, p);
            break;
        case Routing::parallel:
            copySend (reverbBuffer, sendBuffer);
            copySend (delayBuffer, sendBuffer);
            applyPreDelay (reverbBuffer, n, p, bpm);
            processReverbSection (reverbBuffer, n, p);
            processDelaySection (delayBuffer, n, p, bpm);
            break;
    }

    reverbLevelSmoothed.setTargetValue (sectionLevel (p.revOn, p.revLevel));
    delayLevelSmoothed.setTargetValue (sectionLevel (p.dlyOn, p.dlyLevel));
    const auto revStart = reverbLevelSmoothed.getCurrentValue();
    // skip() moves the ramp on by the whole block and returns where it ends; the loop below draws
    // a straight line between the two values. A ramp from 0 to 1 over 960 samples goes from 0 to
    // 0.5 in a block of 480.
    const auto revEnd = reverbLevelSmoothed.skip (n);
    const auto dlyStart = delayLevelSmoothed.getCurrentValue();
    const auto dlyEnd = delayLevelSmoothed.skip (n);
    const auto step = 1.0f / (float) n;
    for (int c = 0; c < 2; ++c)
    {
        const auto* rev = reverbBuffer.getReadPointer (c);
        const auto* dly = delayBuffer.getReadPointer (c);
        auto* wet = wetBuffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            // t stops one step short of 1: the end value belongs to the first sample of the next
            // block, so no gain is played twice.
            const auto t = (float) i * step;
            wet[i] = (dlyStart + (dlyEnd - dlyStart) * t) * dly[i] + (revStart + (revEnd - revStart) * t) * rev[i];
        }
    }

    setWetEqParameters (p);
    wetEq.process (wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), n);
    applyAir (n, p);
    mixOutput (mainOut, n, p);

    // Every tail counts, also of a section switched off: it keeps ringing and may be switched on.
    sleep.heard (inputSilent && ChainSleep::isSilent (reverbBuffer, n) && ChainSleep::isSilent (delayBuffer, n)
                     && ChainSleep::isSilent (mainOut, n),
                 n);
    // The decision falls at the end of a block that was worked in full, so the next silent block
    // is the first one skipped.
    if (sleepAllowed && sleep.getSilentSamples() >= ringSamples (p) && isSettled (p))
        sleep.fallAsleep (p, bpm);
}

void SignalChain::skipSilentBlock (juce::AudioBuffer<float>& mainOut, int n) noexcept
{
    // What moves on by itself in silence is kept in step; everything else holds only what was
    // below -120 dBFS, and the meters keep the silent values of the block that fell asleep.
    if (engine == ReverbEngine::fdn)
        fdn.skip (n);
    // Silent means below a threshold, not zero, and mainOut may share its channels with the input,
    // so the output has to be cleared explicitly.
    for (int c = 0; c < mainOut.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (mainOut.getWritePointer (c), n);
    meters.readings.record (meters.triggerDb, meters.gain, n);
}

// The longest a sound can stay inside the chain, below -120 dBFS at every output, and still come
// out above it: through the lookahead, the pre-delay, the engine's lines or response, the
// shimmer's voices and its one block of feedback, the delay's longest echo and the filters' ring.
int SignalChain::ringSamples (const ParameterSnapshot& p) const noexcept
{
    // Rounded up, so that the total never falls short of the time a sound can take.
    const auto seconds = [this] (double s) { return (int) std::ceil (s * sampleRate); };
    const auto lines = engine == ReverbEngine::convolution ? convolution.getCurrentIrSize() : seconds (0.5);
    const auto shimmerVoices = seconds (0.1), filters = seconds (0.1);
    // The 0.25 s stands for the cap in applyPreDelay and has to grow with it. At 48000 Hz, with
    // blocks of 512, the hall and no lookahead, the sum is 12000 + 24000 + 4800 + 1024 + 4800 =
    // 46624 samples, plus the delay's longest time.
    return lookaheadSamples (p, sampleRate) + seconds (0.25) + lines + shimmerVoices + 2 * maxBlockSize
           + (int) std::ceil (delay.getLongestDelay()) + filters;
}

// Nothing that would go on by itself in silence: no freeze, no loop that can sustain, no ramp,
// glide, fade, crossfade or hand-over under way, the trigger at rest.
bool SignalChain::isSettled (const ParameterSnapshot& p) const noexcept
{
    // A ramp put to sleep halfway would go on in the first block with sound and be heard there.
    const auto smoothing = mixSmoothed.isSmoothing() || wetLevelSmoothed.isSmoothing() || outGainSmoothed.isSmoothing()
                           || reverbLevelSmoothed.isSmoothing() || delayLevelSmoothed.isSmoothing();
    // One engine alone, the one asked for, and the plug-in switch where it was asked to be.
    const auto switched = engine == p.revEngine && engineFadeDone >= switchSamples
                          && juce::exactlyEqual (processedShare, p.outOn ? 1.0f : 0.0f);
    // Asking the running engine alone is enough, since `switched` already rules out a crossfade
    // with an outgoing one.
    const auto engineSettled = engine == ReverbEngine::convolution ? convolution.isSettled()
                               : engine == ReverbEngine::fdn       ? fdn.isSettled()
                                                                   : hall.isSettled();
    // At 100 percent the delay is handed a feedback factor of 1, with which echoes need not die
    // away.
    return ! p.revFreeze && p.dlyFeedback < 100.0f && ! shimmerCanSustain (p) && ! smoothing && ! delay.isGliding()
           && switched && engineSettled && detector.isAtRest();
}

void SignalChain::mixOutput (juce::AudioBuffer<float>& mainOut, int n, const ParameterSnapshot& p) noexcept
{
    mixSmoothed.setTargetValue (juce::jlimit (0.0f, 1.0f, p.mix / 100.0f));
    wetLevelSmoothed.setTargetValue (decibelsToGain (p.wetLevel));
    outGainSmoothed.setTargetValue (decibelsToGain (p.outGain));

    auto* out0 = mainOut.getWritePointer (0);
    auto* out1 = mainOut.getNumChannels() >= 2 ? mainOut.getWritePointer (1) : nullptr;
    const auto wetSolo = p.wetSolo;
    const auto* dryL = dryBuffer.getReadPointer (0);
    const auto* dryR = dryBuffer.getReadPointer (1);
    auto* wetL = wetBuffer.getWritePointer (0);
    auto* wetR = wetBuffer.getWritePointer (1);
    // The dry signal stays at full gain up to a mix of 50 percent and only then falls: at 0.25 the
    // formula gives 1.5, held at 1, and at 0.75 it gives 0.5. The wet gain is the mix itself. Wet
    // solo overrides both, but the wet level and the output gain still apply.
    const auto dryGainFor = [wetSolo] (float m) { return wetSolo ? 0.0f : juce::jlimit (0.0f, 1.0f, 2.0f * (1.0f - m)); };
    const auto wetGainFor = [wetSolo] (float m) { return wetSolo ? 1.0f : m; };
    const auto mixed = [] (float dry, float wet, float dryGain, float wetGain, float o) { return (dryGain * dry + wetGain * wet) * o; };
    const auto mixedMono = [] (float dryLeft, float dryRight, float wetLeft, float wetRight, float dryGain, float wetGain, float o) {
        return ((wetLeft + wetRight) * 0.5f * wetGain + (dryLeft + dryRight) * 0.5f * dryGain) * o;
    };

    // One moving ramp is enough to take the sample-by-sample path; those that have ended just
    // return their targets there.
    if (mixSmoothed.isSmoothing() || wetLevelSmoothed.isSmoothing() || outGainSmoothed.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const auto m = mixSmoothed.getNextValue();
            const auto w = wetLevelSmoothed.getNextValue() * wetGainCurve[(size_t) i];
            const auto o = outGainSmoothed.getNextValue();
            // Multiplied into the buffer itself and not just into the output, because the wet
            // meter at the end reads wetBuffer: it shows the level after the trigger's curve,
            // before mix and output gain.
            wetL[i] *= w;
            wetR[i] *= w;
            const auto dryGain = dryGainFor (m), wetGain = wetGainFor (m);
            if (out1 != nullptr)
            {
                out0[i] = mixed (dryL[i], wetL[i], dryGain, wetGain, o);
                out1[i] = mixed (dryR[i], wetR[i], dryGain, wetGain, o);
            }
            else
            {
                out0[i] = mixedMono (dryL[i], dryR[i], wetL[i], wetR[i], dryGain, wetGain, o);
            }
        }
    }
    else
    {
        // Ramps that have ended hold their targets: the gains are constant, and each of these
        // plain loops runs several samples at a time.
        const auto m = mixSmoothed.getTargetValue(), wetLevel = wetLevelSmoothed.getTargetValue();
        const auto o = outGainSmoothed.getTargetValue();
        const auto dryGain = dryGainFor (m), wetGain = wetGainFor (m);
        const auto* curve = wetGainCurve.data();
        for (auto* wet : { wetL, wetR })
            for (int i = 0; i < n; ++i)
                wet[i] *= wetLevel * curve[i];
        if (out1 != nullptr)
        {
            for (int i = 0; i < n; ++i)
                out0[i] = mixed (dryL[i], wetL[i], dryGain, wetGain, o);
            for (int i = 0; i < n; ++i)
                out1[i] = mixed (dryR[i], wetR[i], dryGain, wetGain, o);
        }
        else
        {
            for (int i = 0; i < n; ++i)
                out0[i] = mixedMono (dryL[i], dryR[i], wetL[i], wetR[i], dryGain, wetGain, o);
        }
    }

    // Replaces the finished mix on every channel, so neither mix nor output gain touches the
    // detector's signal. switchOutput comes after it, so with outOn off the dry signal is heard
    // even in solo.
    if (p.detSolo)
        for (int c = 0; c < mainOut.getNumChannels(); ++c)
        {
            auto* out = mainOut.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                out[i] = i < (int) detectorMonitor.size() ? detectorMonitor[(size_t) i] : 0.0f;
        }

    switchOutput (mainOut, n, p.outOn);

    const auto triggerDb = gainToMeterDb (detector.getEnvelope());
    // The curve's last value, so the meter shows where the block ended. With outOn off the wet
    // path is not heard, and the gain reads as 1 and the wet level as -100.
    const auto gain = p.outOn ? wetGainCurve[(size_t) n - 1] : 1.0f;
    meters.triggerDb = triggerDb;
    meters.gain = gain;
    meters.wetDb = p.outOn ? bufferPeakDb (wetBuffer, n) : -100.0f;
    meters.readings.record (triggerDb, gain, n);
}

// "outOn" off gives the lookahead-delayed dry signal; a switch either way fades linearly between
// it and the processed output, which carries the same dry signal.
void SignalChain::switchOutput (juce::AudioBuffer<float>& mainOut, int n, bool on) noexcept
{
    const auto* dryL = dryBuffer.getReadPointer (0);
    const auto* dryR = dryBuffer.getReadPointer (1);
    const auto stereo = mainOut.getNumChannels() >= 2;
    // The exact comparison works because the fade below is clamped and so ends on exactly 1 or 0.
    // With the share at 1, mainOut already holds what is wanted.
    if (juce::exactlyEqual (processedShare, on ? 1.0f : 0.0f))
    {
        if (on)
            return;
        if (stereo)
        {
            juce::FloatVectorOperations::copy (mainOut.getWritePointer (0), dryL, n);
            juce::FloatVectorOperations::copy (mainOut.getWritePointer (1), dryR, n);
        }
        else
        {
            auto* out0 = mainOut.getWritePointer (0);
            for (int i = 0; i < n; ++i)
                out0[i] = (dryL[i] + dryR[i]) * 0.5f;
        }
        return;
    }

    const auto step = 1.0f / (float) switchSamples;
    for (int i = 0; i < n; ++i)
    {
        // A switch turned back midway goes on from the share it has reached: from 0.4, the way
        // back to 0 takes 40 percent of switchSamples.
        processedShare = on ? juce::jmin (1.0f, processedShare + step) : juce::jmax (0.0f, processedShare - step);
        const auto dry0 = stereo ? dryL[i] : (dryL[i] + dryR[i]) * 0.5f;
        auto* out0 = mainOut.getWritePointer (0);
        out0[i] = dry0 + (out0[i] - dry0) * processedShare;
        if (stereo)
        {
            auto* out1 = mainOut.getWritePointer (1);
            out1[i] = dryR[i] + (out1[i] - dryR[i]) * processedShare;
        }
    }
}

//==============================================================================
void SignalChain::setDetectorParameters (const ParameterSnapshot& p) noexcept
{
    TriggerDetector::Params d;
    d.mode = p.trigMode;
    d.thresholdDb = p.trigThreshold;
    d.depth = juce::jlimit (0.0f, 1.0f, p.trigDepth / 100.0f);
    d.attackMs = p.trigAttack;
    d.holdMs = p.trigHold;
    d.releaseMs = p.trigRelease;
    d.detectHpHz = p.detectHP;
    d.detectLpHz = p.detectLP;
    d.gateShape = p.gateShape;
    detector.setParameters (d);
}

void SignalChain::setWetEqParameters (const ParameterSnapshot& p) noexcept
{
    WetEQ::Params e;
    e.lowType = p.eqLowType;
    e.lowFreq = p.eqLowFreq;
    e.lowGain = p.eqLowGain;
    e.lowQ = p.eqLowQ;
    // The slope parameter counts from 0 and the EQ's from 1, so the first entry becomes 1; the
    // high band does the same.
    e.lowSlope = p.eqLowSlope + 1;
    e.lowMidFreq = p.eqLowMidFreq;
    e.lowMidGain = p.eqLowMidGain;
    e.lowMidQ = p.eqLowMidQ;
    e.hiMidFreq = p.eqHiMidFreq;
    e.hiMidGain = p.eqHiMidGain;
    e.hiMidQ = p.eqHiMidQ;
    e.highType = p.eqHighType;
    e.highFreq = p.eqHighFreq;
    e.highGain = p.eqHighGain;
    e.highQ = p.eqHighQ;
    e.highSlope = p.eqHighSlope + 1;
    e.enabled = p.eqOn;
    wetEq.setParameters (e);
}

void SignalChain::applyAir (int numSamples, const ParameterSnapshot& p) noexcept
{
    const auto amount = juce::jlimit (0.0f, 1.0f, p.revAir / 100.0f);
    // The coefficients depend only on the amount and the sample rate, so they are computed again
    // only when the amount moves. An amount of 0.5 asks for 12 dB, a gain of about 3.98.
    if (! juce::approximatelyEqual (amount, lastAirAmount))
    {
        lastAirAmount = amount;
        airShelf.setStage (0, juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (
                                  sampleRate, 3500.0f, 0.707f, decibelsToGain (amount * 24.0f)));
    }

    if (amount > 0.0f)
    {
        airShelf.process (wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), numSamples);
        // Silencing the block is not enough: a NaN left in the shelf's state would come back in
        // every later sample, so the state is cleared too.
        if (silenceIfNotFinite (wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), numSamples))
            airShelf.reset();
    }
}

//==============================================================================
void SignalChain::applyPreDelay (juce::AudioBuffer<float>& buffer, int numSamples, const ParameterSnapshot& p, double bpm) noexcept
{
    auto ms = p.revPredelay;
    if (p.revPreSync)
        ms = Params::divisionToMs (bpm, p.revPreDiv);
    // Holds synced times as well: a division that lasts 500 ms becomes 250. Both the length of the
    // lines and ringSamples count on this limit.
    ms = juce::jmin (ms, 250.0f);
    // At least one sample, because delayThrough reads before it writes; a pre-delay of 0 therefore
    // still delays by one.
    const auto d = juce::jmax (ms * 0.001f * (float) sampleRate, 1.0f);

    delayThrough (preDelayLeft, buffer.getWritePointer (0), numSamples, d);
    delayThrough (preDelayRight, buffer.getWritePointer (1), numSamples, d);
}

void SignalChain::processReverbSection (juce::AudioBuffer<float>& buffer, int numSamples, const ParameterSnapshot& p) noexcept
{
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    shimmer.setParameters ({ p.shimOn ? p.shimmerAmount : 0.0f, p.shimmerFeedback, p.shimmerInterval });
    // Follows the engine that is running, which can differ from p.revEngine while an earlier
    // crossfade finishes.
    shimmer.shimmerInjectionGain = shimmerInjectionGain (engine);
    // Feeds the shimmer into the engine's input. Together with shimmer.process() at the end of
    // this function it closes a loop around the engine, the one shimmerCanSustain judges.
    shimmer.addTo (left, right, numSamples);

    // Both get the flag, since either one may be the outgoing engine of a crossfade.
    hall.freeze = p.revFreeze;
    fdn.freeze = p.revFreeze;

    if (engineFadeDone < switchSamples)
    {
        // Both engines hear the same input; the outgoing one falls as the new one rises, at equal
        // power since their outputs are unrelated.
        auto* oldLeft = outgoingBuffer.getWritePointer (0);
        auto* oldRight = outgoingBuffer.getWritePointer (1);
        // Copied before either engine runs, because each works in place and would overwrite the
        // input the other needs.
        juce::FloatVectorOperations::copy (oldLeft, left, numSamples);
        juce::FloatVectorOperations::copy (oldRight, right, numSamples);
        runEngine (outgoingEngine, oldLeft, oldRight, numSamples, p);
        runEngine (engine, left, right, numSamples, p);
        for (int i = 0; i < numSamples; ++i)
        {
            // The squares of sine and cosine add up to 1: halfway, at 720 of 1440 samples, both
            // gains are about 0.707. The + 1 puts the last sample of the fade at full gain, and
            // jmin holds it there when the fade ends inside the block.
            const auto angle = juce::MathConstants<float>::halfPi
                               * juce::jmin (1.0f, (float) (engineFadeDone + i + 1) / (float) switchSamples);
            const auto in = std::sin (angle), out = std::cos (angle);
            left[i] = left[i] * in + oldLeft[i] * out;
            right[i] = right[i] * in + oldRight[i] * out;
        }
        engineFadeDone = juce::jmin (switchSamples, engineFadeDone + numSamples);
    }
    else
    {
        runEngine (engine, left, right, numSamples, p);
    }

    const auto lowCutHz = p.revLowCut;
    const auto cLow = onePoleCoefficient (lowCutHz, sampleRate);
    const auto cHigh = onePoleCoefficient (p.revHighCut, sampleRate);
    // A setting of 20 Hz, or one a rounding error above it, turns the low cut off.
    const auto lowCutOn = lowCutHz > 20.001f;
    // Both channels in one loop, so that each one's recursion runs while the other's waits; the
    // states in locals, which the sample stores cannot reach.
    auto highL = reverbToneHighState[0], lowL = reverbToneLowState[0];
    auto highR = reverbToneHighState[1], lowR = reverbToneLowState[1];
    // `high` is the input after the high cut, and `low` is a low-pass of that; subtracting it
    // takes the lows away. `low` keeps following while the low cut is off, so switching it on
    // starts from a current value.
    const auto tone = [&] (float x, float& high, float& low) {
        high += (x - high) * cHigh;
        low += (high - low) * cLow;
        return lowCutOn ? high - low : high;
    };
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = tone (left[i], highL, lowL);
        right[i] = tone (right[i], highR, lowR);
    }
    reverbToneHighState[0] = highL;
    reverbToneLowState[0] = lowL;
    reverbToneHighState[1] = highR;
    reverbToneLowState[1] = lowR;
    if (silenceIfNotFinite (left, right, numSamples))
        for (auto* state : { reverbToneHighState, reverbToneLowState })
            state[0] = state[1] = 0.0f;

    applyStereoWidth (left, right, numSamples, juce::jlimit (0.0f, 2.0f, p.revWidth / 100.0f));
    shimmer.process (left, right, numSamples);
}

// A crossfade under way runs to its end first; asking for the outgoing engine back turns it round.
void SignalChain::chooseEngine (ReverbEngine requested) noexcept
{
    if (requested == engine)
        return;

    // process() asks in every block, so a third engine requested during a fade is not lost: its
    // own fade starts with the first block after the current one has ended.
    if (engineFadeDone >= switchSamples)
    {
        outgoingEngine = engine;
        engine = requested;
        engineFadeDone = 0;
    }
    else if (requested == outgoingEngine)
    {
        std::swap (engine, outgoingEngine);
        // Mirrors the position so that neither gain jumps. After 480 of 1440 samples the outgoing
        // engine stands at cos 30° = 0.866; swapped, the count becomes 960 and gives it sin 60°,
        // again 0.866.
        engineFadeDone = switchSamples - engineFadeDone;
    }
}

void SignalChain::runEngine (ReverbEngine which, float* left, float* right, int numSamples, const ParameterSnapshot& p) noexcept
{
    switch (which)
    {
        case ReverbEngine::convolution:
            convolution.process (left, right, numSamples); // works a longer host block in prepared-size pieces
            break;
        case ReverbEngine::fdn:
            // The braces fill the parameters by position, so their order has to match the engine's
            // struct; the hall's longer list below follows the same rule.
            fdn.setParameters ({ p.revSize, p.revDecay, p.revDamping, p.revModDepth });
            fdn.process (left, right, numSamples);
            break;
        case ReverbEngine::hall:
            hall.setParameters ({ p.revSize, p.revDecay, p.revDamping, p.revModDepth,
                                  p.hallDiffusion, p.hallBassMult, p.hallCrossover, p.hallEarly });
            hall.process (left, right, numSamples);
            break;
    }
}

void SignalChain::processDelaySection (juce::AudioBuffer<float>& buffer, int numSamples, const ParameterSnapshot& p, double bpm) noexcept
{
    StereoDelay::Params d;
    const auto sync = p.dlySync;
    // With sync on, both times come from the tempo and dlyTime and dlyTimeR are ignored; left and
    // right each have their own division.
    d.timeLeftMs = sync ? Params::divisionToMs (bpm, p.dlyDivision) : p.dlyTime;
    d.feedback = p.dlyFeedback / 100.0f;
    d.lowCutHz = p.dlyLowCut;
    d.highCutHz = p.dlyHighCut;
    d.pingPong = p.dlyPingPong;
    d.timeRightMs = sync ? Params::divisionToMs (bpm, p.dlyDivisionR) : p.dlyTimeR;
    delay.setParameters (d);
    delay.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);
}
