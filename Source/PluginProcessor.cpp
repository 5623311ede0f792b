#include "PluginProcessor.h"
#include "PluginEditor.h"

#include "DSP/Params.h"
#include "ImpulseResponses/ImpulseResponseFiles.h"
#include "Settings/StateBlock.h"

#include <cmath>

namespace
{
float decibelsToGain (float dB) noexcept { return juce::Decibels::decibelsToGain (dB, -100.0f); }
float gainToMeterDb (float gain) noexcept { return gain > 0.0f ? juce::jmax (20.0f * std::log10 (gain), -100.0f) : -100.0f; }

// Read before write: the samples come out exactly `delay` samples late. A piece shorter than the
// delay is read in one go before it is written.
void delayThrough (DelayLine& line, float* data, int numSamples, float delay) noexcept
{
    constexpr int maxPiece = 512;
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
        line.readAhead (delay, delayed, n);
        line.write (data + done, n);
        juce::FloatVectorOperations::copy (data + done, delayed, n);
    }
}
}

VantiroAudioProcessor::VantiroAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts (*this, nullptr, "PARAMS", createParameterLayout())
{
    cacheParameterPointers();
    startTimer (40);
}

VantiroAudioProcessor::~VantiroAudioProcessor()
{
    stopTimer();
}

void VantiroAudioProcessor::cacheParameterPointers()
{
   #define VANTIRO_CACHE_PARAMETER_POINTER(id) id##Param = apvts.getRawParameterValue (#id);
    VANTIRO_PARAMETER_IDS (VANTIRO_CACHE_PARAMETER_POINTER)
   #undef VANTIRO_CACHE_PARAMETER_POINTER
}

float VantiroAudioProcessor::readParam (const std::atomic<float>* param, float fallback) noexcept
{
    if (param == nullptr)
        return fallback;

    const auto value = param->load (std::memory_order_relaxed);
    return std::isfinite (value) ? value : fallback;
}

float VantiroAudioProcessor::bufferPeakDb (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.getNumChannels() == 0 || numSamples <= 0)
        return -100.0f;

    return gainToMeterDb (buffer.getMagnitude (0, juce::jmin (numSamples, buffer.getNumSamples())));
}

void VantiroAudioProcessor::applyStereoWidth (float* left, float* right, int numSamples, float width) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (left[i] - right[i]) * 0.5f * width;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

//==============================================================================
void VantiroAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    maxBlockSize = juce::jmax (1, samplesPerBlock);
    const auto n = maxBlockSize;

    detector.prepare (sampleRate);
    fdn.prepare (sampleRate);
    hall.prepare (sampleRate);
    shimmer.prepare (sampleRate, n);
    convolution.setNonRealtime (isNonRealtime());
    convolution.prepare (sampleRate, n);
    delay.prepare (sampleRate);
    wetEq.prepare (sampleRate);

    const auto capacity = [sampleRate] (double seconds) { return juce::jmax (4, (int) std::floor (seconds * sampleRate) + 12); };
    for (auto* line : { &preDelayLeft, &preDelayRight })
        line->setCapacity (capacity (0.3));
    for (auto* line : { &lookaheadLeft, &lookaheadRight })
        line->setCapacity (capacity (0.03));

    for (auto* buffer : { &dryBuffer, &sendBuffer, &reverbBuffer, &delayBuffer, &wetBuffer })
        buffer->setSize (2, n, false, false, true);

    detectorSignal.assign ((size_t) n, 0.0f);
    wetGainCurve.assign ((size_t) n, 1.0f);
    sendGainCurve.assign ((size_t) n, 1.0f);

    const auto rampSamples = (int) std::floor (0.02 * sampleRate);
    const std::pair<juce::SmoothedValue<float>*, float> smoothed[] = {
        { &mixSmoothed, readParam (mixParam, 50.0f) / 100.0f },
        { &wetLevelSmoothed, decibelsToGain (readParam (wetLevelParam, 0.0f)) },
        { &outGainSmoothed, decibelsToGain (readParam (outGainParam, 0.0f)) },
        { &reverbLevelSmoothed, readParam (revLevelParam, 70.0f) / 100.0f },
        { &delayLevelSmoothed, readParam (dlyLevelParam, 35.0f) / 100.0f },
    };
    for (const auto& [value, start] : smoothed)
    {
        value->reset (rampSamples);
        value->setCurrentAndTargetValue (start);
    }

    reset();
}

// The long-response engine's threads stop until the next preparation; nothing else is freed.
void VantiroAudioProcessor::releaseResources()
{
    convolution.release();
}

void VantiroAudioProcessor::reset()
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
    lastAirAmount = -1.0f;
    detectorMonitor.assign ((size_t) maxBlockSize, 0.0f);
}

bool VantiroAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto isMonoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };

    const auto mainOut = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                       : layouts.outputBuses.getReference (0);
    const auto mainIn = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                     : layouts.inputBuses.getReference (0);

    if (! isMonoOrStereo (mainOut) || ! isMonoOrStereo (mainIn) || mainOut.size() < mainIn.size())
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        return sidechain.isDisabled() || isMonoOrStereo (sidechain);
    }

    return true;
}

//==============================================================================
void VantiroAudioProcessor::timerCallback()
{
    if ((int) readParam (revEngineParam, -1.0f) == 2 && convolution.isReady())
    {
        const auto size = readParam (revSizeParam, 55.0f);
        const auto length = readParam (irLengthParam, 100.0f);
        const auto reverse = readParam (irReverseParam, 0.0f) > 0.5f;

        if (juce::approximatelyEqual (size, lastIrSize) && juce::approximatelyEqual (length, lastIrLength)
            && reverse == lastIrReverse)
        {
            if (irStableTicks >= 0 && irStableTicks++ == 3)
                convolution.setShape (size, length, reverse);
        }
        else
        {
            lastIrSize = size;
            lastIrLength = length;
            lastIrReverse = reverse;
            irStableTicks = 0;
        }
    }

    if (! isOn (revOnParam) && isOn (shimOnParam))
        if (auto* shimOn = apvts.getParameter ("shimOn"))
            shimOn->setValueNotifyingHost (0.0f);

    const auto lookaheadSamples = (int) ((double) (readParam (trigLookaheadParam, 0.0f) * 0.001f) * currentSampleRate.load());
    if (lookaheadSamples != reportedLatency)
    {
        reportedLatency = lookaheadSamples;
        if (lookaheadSamples != getLatencySamples())
            setLatencySamples (lookaheadSamples);
    }
}

//==============================================================================
void VantiroAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    if (n <= 0)
        return;

    auto mainIn = getBusBuffer (buffer, true, 0);
    auto mainOut = getBusBuffer (buffer, false, 0);
    const auto sidechain = getBusCount (true) > 1 ? getBusBuffer (buffer, true, 1) : juce::AudioBuffer<float>();
    if (mainIn.getNumChannels() == 0 || mainOut.getNumChannels() == 0)
        return;

    if (dryBuffer.getNumSamples() < n)
    {
        // Only a host that breaks its promised block size gets here: the one place that allocates.
        for (auto* work : { &dryBuffer, &sendBuffer, &reverbBuffer, &delayBuffer, &wetBuffer })
            work->setSize (2, n, false, false, true);
        for (auto* curve : { &detectorSignal, &wetGainCurve, &sendGainCurve })
            curve->resize ((size_t) n);
    }

    dryBuffer.copyFrom (0, 0, mainIn, 0, 0, n);
    dryBuffer.copyFrom (1, 0, mainIn, juce::jmin (1, mainIn.getNumChannels() - 1), 0, n);

    const auto useSidechain = indexOf (trigSourceParam) == 1 && sidechain.getNumChannels() > 0;
    const auto* sourceA = useSidechain ? sidechain.getReadPointer (0) : dryBuffer.getReadPointer (0);
    const auto* sourceB = useSidechain ? sidechain.getReadPointer (juce::jmin (1, sidechain.getNumChannels() - 1))
                                       : dryBuffer.getReadPointer (1);
    for (int i = 0; i < n; ++i)
        detectorSignal[(size_t) i] = (sourceA[i] + sourceB[i]) * 0.5f;

    const auto lookaheadSamples = (int) ((double) (readParam (trigLookaheadParam, 0.0f) * 0.001f) * currentSampleRate.load());
    if (lookaheadSamples > 0)
    {
        delayThrough (lookaheadLeft, dryBuffer.getWritePointer (0), n, (float) lookaheadSamples);
        delayThrough (lookaheadRight, dryBuffer.getWritePointer (1), n, (float) lookaheadSamples);
    }

    setDetectorParameters();
    detector.process (detectorSignal.data(), n, isOn (trigOnParam) ? detector.getParameters().depth : 0.0f,
                      detectorMonitor.data(), (int) detectorMonitor.size(), wetGainCurve.data(), sendGainCurve.data());

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::multiply (sendBuffer.getWritePointer (c), dryBuffer.getReadPointer (c),
                                               sendGainCurve.data(), n);

    const auto bpm = hostTempo();
    convolution.setNonRealtime (isNonRealtime()); // offline renders wait for the long tail
    const auto engine = indexOf (revEngineParam);
    const auto copySend = [&] (juce::AudioBuffer<float>& to, const juce::AudioBuffer<float>& from)
    {
        for (int c = 0; c < 2; ++c)
            to.copyFrom (c, 0, from, c, 0, n);
    };

    switch (indexOf (routingParam))
    {
        case 1:
            copySend (reverbBuffer, sendBuffer);
            applyPreDelay (reverbBuffer, n, bpm);
            processReverbSection (reverbBuffer, n, engine);
            copySend (delayBuffer, reverbBuffer);
            processDelaySection (delayBuffer, n, bpm);
            break;
        case 2:
            copySend (delayBuffer, sendBuffer);
            processDelaySection (delayBuffer, n, bpm);
            copySend (reverbBuffer, delayBuffer);
            applyPreDelay (reverbBuffer, n, bpm);
            processReverbSection (reverbBuffer, n, engine);
            break;
        default:
            copySend (reverbBuffer, sendBuffer);
            copySend (delayBuffer, sendBuffer);
            applyPreDelay (reverbBuffer, n, bpm);
            processReverbSection (reverbBuffer, n, engine);
            processDelaySection (delayBuffer, n, bpm);
            break;
    }

    const auto sectionLevel = [] (const std::atomic<float>* on, const std::atomic<float>* level, float fallback)
    {
        return (readParam (on, 0.0f) > 0.5f ? 1.0f : 0.0f) * juce::jlimit (0.0f, 1.0f, readParam (level, fallback) / 100.0f);
    };
    reverbLevelSmoothed.setTargetValue (sectionLevel (revOnParam, revLevelParam, 70.0f));
    delayLevelSmoothed.setTargetValue (sectionLevel (dlyOnParam, dlyLevelParam, 35.0f));
    const auto revStart = reverbLevelSmoothed.getCurrentValue();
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
            const auto t = (float) i * step;
            wet[i] = (dlyStart + (dlyEnd - dlyStart) * t) * dly[i] + (revStart + (revEnd - revStart) * t) * rev[i];
        }
    }

    setWetEqParameters();
    wetEq.process (wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), n);
    applyAir (n);

    mixSmoothed.setTargetValue (juce::jlimit (0.0f, 1.0f, readParam (mixParam, 50.0f) / 100.0f));
    wetLevelSmoothed.setTargetValue (decibelsToGain (readParam (wetLevelParam, 0.0f)));
    outGainSmoothed.setTargetValue (decibelsToGain (readParam (outGainParam, 0.0f)));

    auto* out0 = mainOut.getWritePointer (0);
    auto* out1 = mainOut.getNumChannels() >= 2 ? mainOut.getWritePointer (1) : nullptr;
    const auto wetSolo = isOn (wetSoloParam);
    const auto* dryL = dryBuffer.getReadPointer (0);
    const auto* dryR = dryBuffer.getReadPointer (1);
    auto* wetL = wetBuffer.getWritePointer (0);
    auto* wetR = wetBuffer.getWritePointer (1);
    const auto dryGainFor = [wetSolo] (float m) { return wetSolo ? 0.0f : juce::jlimit (0.0f, 1.0f, 2.0f * (1.0f - m)); };
    const auto wetGainFor = [wetSolo] (float m) { return wetSolo ? 1.0f : m; };
    const auto mixed = [] (float dry, float wet, float dryGain, float wetGain, float o) { return (dryGain * dry + wetGain * wet) * o; };
    const auto mixedMono = [] (float dryLeft, float dryRight, float wetLeft, float wetRight, float dryGain, float wetGain, float o)
    {
        return ((wetLeft + wetRight) * 0.5f * wetGain + (dryLeft + dryRight) * 0.5f * dryGain) * o;
    };

    if (mixSmoothed.isSmoothing() || wetLevelSmoothed.isSmoothing() || outGainSmoothed.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const auto m = mixSmoothed.getNextValue();
            const auto w = wetLevelSmoothed.getNextValue() * wetGainCurve[(size_t) i];
            const auto o = outGainSmoothed.getNextValue();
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

    if (isOn (detSoloParam))
        for (int c = 0; c < mainOut.getNumChannels(); ++c)
        {
            auto* out = mainOut.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                out[i] = i < (int) detectorMonitor.size() ? detectorMonitor[(size_t) i] : 0.0f;
        }

    meterTriggerDb = gainToMeterDb (detector.getEnvelope());
    if (! isOn (outOnParam))
    {
        if (out1 != nullptr)
        {
            juce::FloatVectorOperations::copy (out0, dryL, n);
            juce::FloatVectorOperations::copy (out1, dryR, n);
        }
        else
        {
            for (int i = 0; i < n; ++i)
                out0[i] = (dryL[i] + dryR[i]) * 0.5f;
        }
        meterGain = 1.0f;
        meterWetDb = -100.0f;
        return;
    }

    meterGain = wetGainCurve[(size_t) n - 1];
    meterWetDb = bufferPeakDb (wetBuffer, n);
}

double VantiroAudioProcessor::hostTempo() const
{
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm))
                    return *bpm;
    return 120.0;
}

void VantiroAudioProcessor::setDetectorParameters() noexcept
{
    TriggerDetector::Params p;
    p.mode = indexOf (trigModeParam);
    p.thresholdDb = readParam (trigThresholdParam, -30.0f);
    p.depth = juce::jlimit (0.0f, 1.0f, readParam (trigDepthParam, 100.0f) / 100.0f);
    p.attackMs = readParam (trigAttackParam, 5.0f);
    p.holdMs = readParam (trigHoldParam, 80.0f);
    p.releaseMs = readParam (trigReleaseParam, 300.0f);
    p.detectHpHz = readParam (detectHPParam, 20.0f);
    p.detectLpHz = readParam (detectLPParam, 20000.0f);
    p.gateShape = indexOf (gateShapeParam);
    detector.setParameters (p);
}

void VantiroAudioProcessor::setWetEqParameters() noexcept
{
    WetEQ::Params p;
    p.lowType = indexOf (eqLowTypeParam);
    p.lowFreq = readParam (eqLowFreqParam, 120.0f);
    p.lowGain = readParam (eqLowGainParam, 0.0f);
    p.lowQ = readParam (eqLowQParam, 0.707f);
    p.lowSlope = indexOf (eqLowSlopeParam) + 1;
    p.lowMidFreq = readParam (eqLowMidFreqParam, 400.0f);
    p.lowMidGain = readParam (eqLowMidGainParam, 0.0f);
    p.lowMidQ = readParam (eqLowMidQParam, 0.9f);
    p.hiMidFreq = readParam (eqHiMidFreqParam, 2500.0f);
    p.hiMidGain = readParam (eqHiMidGainParam, 0.0f);
    p.hiMidQ = readParam (eqHiMidQParam, 0.9f);
    p.highType = indexOf (eqHighTypeParam);
    p.highFreq = readParam (eqHighFreqParam, 8000.0f);
    p.highGain = readParam (eqHighGainParam, 0.0f);
    p.highQ = readParam (eqHighQParam, 0.707f);
    p.highSlope = indexOf (eqHighSlopeParam) + 1;
    p.enabled = isOn (eqOnParam);
    wetEq.setParameters (p);
}

void VantiroAudioProcessor::applyAir (int numSamples) noexcept
{
    const auto amount = juce::jlimit (0.0f, 1.0f, readParam (revAirParam, 0.0f) / 100.0f);
    if (! juce::approximatelyEqual (amount, lastAirAmount))
    {
        lastAirAmount = amount;
        airShelf.setStage (0, juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (
                                  currentSampleRate.load(), 3500.0f, 0.707f, decibelsToGain (amount * 24.0f)));
    }

    if (amount > 0.0f)
        airShelf.process (wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), numSamples);
}

//==============================================================================
void VantiroAudioProcessor::applyPreDelay (juce::AudioBuffer<float>& buffer, int numSamples, double bpm) noexcept
{
    auto ms = readParam (revPredelayParam, 20.0f);
    if (isOn (revPreSyncParam))
        ms = Params::divisionToMs (bpm, indexOf (revPreDivParam));
    ms = juce::jmin (ms, 250.0f);
    const auto d = juce::jmax (ms * 0.001f * (float) currentSampleRate.load(), 1.0f);

    delayThrough (preDelayLeft, buffer.getWritePointer (0), numSamples, d);
    delayThrough (preDelayRight, buffer.getWritePointer (1), numSamples, d);
}

void VantiroAudioProcessor::processReverbSection (juce::AudioBuffer<float>& buffer, int numSamples, int engine) noexcept
{
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    shimmer.setParameters ({ isOn (shimOnParam) ? readParam (shimmerAmountParam, 0.0f) : 0.0f,
                             readParam (shimmerFeedbackParam, 50.0f),
                             indexOf (shimmerIntervalParam) });
    shimmer.shimmerInjectionGain = engine == 2 ? 6.0f : (engine == 1 ? 2.0f : 3.0f);
    shimmer.addTo (left, right, numSamples);

    const auto freeze = isOn (revFreezeParam);
    hall.freeze = freeze;
    fdn.freeze = freeze;

    const auto size = readParam (revSizeParam, 55.0f);
    const auto decay = readParam (revDecayParam, 2.5f);
    const auto damping = readParam (revDampingParam, 40.0f);
    const auto modDepth = readParam (revModDepthParam, 25.0f);

    if (engine == 2)
    {
        convolution.process (left, right, numSamples); // works a longer host block in prepared-size pieces
    }
    else if (engine == 1)
    {
        fdn.setParameters ({ size, decay, damping, modDepth });
        fdn.process (left, right, numSamples);
    }
    else
    {
        hall.setParameters ({ size, decay, damping, modDepth,
                              readParam (hallDiffusionParam, 70.0f), readParam (hallBassMultParam, 1.5f),
                              readParam (hallCrossoverParam, 400.0f), readParam (hallEarlyParam, 25.0f) });
        hall.process (left, right, numSamples);
    }

    const auto sampleRate = currentSampleRate.load();
    const auto lowCutHz = readParam (revLowCutParam, 120.0f);
    const auto cLow = onePoleCoefficient (lowCutHz, sampleRate);
    const auto cHigh = onePoleCoefficient (readParam (revHighCutParam, 12000.0f), sampleRate);
    const auto lowCutOn = lowCutHz > 20.001f;
    // Both channels in one loop, so that each one's recursion runs while the other's waits; the
    // states in locals, which the sample stores cannot reach.
    auto highL = reverbToneHighState[0], lowL = reverbToneLowState[0];
    auto highR = reverbToneHighState[1], lowR = reverbToneLowState[1];
    const auto tone = [&] (float x, float& high, float& low)
    {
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

    applyStereoWidth (left, right, numSamples, juce::jlimit (0.0f, 2.0f, readParam (revWidthParam, 100.0f) / 100.0f));
    shimmer.process (left, right, numSamples);
}

void VantiroAudioProcessor::processDelaySection (juce::AudioBuffer<float>& buffer, int numSamples, double bpm) noexcept
{
    StereoDelay::Params p;
    const auto sync = isOn (dlySyncParam);
    p.timeLeftMs = sync ? Params::divisionToMs (bpm, indexOf (dlyDivisionParam)) : readParam (dlyTimeParam, 375.0f);
    p.feedback = readParam (dlyFeedbackParam, 35.0f) / 100.0f;
    p.lowCutHz = readParam (dlyLowCutParam, 150.0f);
    p.highCutHz = readParam (dlyHighCutParam, 8000.0f);
    p.pingPong = isOn (dlyPingPongParam);
    p.timeRightMs = sync ? Params::divisionToMs (bpm, indexOf (dlyDivisionRParam)) : readParam (dlyTimeRParam, 250.0f);
    delay.setParameters (p);
    delay.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);
}

juce::AudioProcessorEditor* VantiroAudioProcessor::createEditor()
{
    return new VantiroAudioProcessorEditor (*this);
}

void VantiroAudioProcessor::startUpdateCheck()
{
    if (updateCheckEnabled.load())
        updateJob.start();
}

juce::String VantiroAudioProcessor::getLatestVersion() const
{
    return UpdateCheck::getLatestVersion (updateState);
}

bool VantiroAudioProcessor::loadPresetWithIr (const juce::String& name)
{
    juce::String irName;
    if (! presetStore.loadPreset (name, irName))
        return false;

    if (irName.isNotEmpty())
    {
        const auto folder = PresetStore::getImpulseResponseFolder();
        const auto file = folder.getChildFile (irName);
        if (file.isAChildOf (folder) && file.existsAsFile())
            loadIrFile (file);
    }
    lastIrSize = -1.0f;
    return true;
}

//==============================================================================
namespace
{
const juce::Identifier irNameId ("irName"), irPathId ("irPath"), irDataId ("irData");

juce::Identifier slotChildType (int slot) { return "abSlot" + juce::String (slot); }

// What describes the moment of writing, never kept in the live parameter state: the impulse
// response in use and the slot not on show.
void removeMomentaryState (juce::ValueTree& tree)
{
    for (const auto& id : { irNameId, irPathId, irDataId })
        tree.removeProperty (id, nullptr);
    for (int slot = 0; slot < 2; ++slot)
        for (auto child = tree.getChildWithName (slotChildType (slot)); child.isValid(); child = tree.getChildWithName (slotChildType (slot)))
            tree.removeChild (child, nullptr);
}
}

void VantiroAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree copy;
    {
        // The live settings are copied under the same hold of the lock as the slots, so a save
        // never pairs the settings before a switch with the slots after it.
        const juce::ScopedLock lock (abLock);
        copy = apvts.copyState();
        if (! copy.isValid())
            return;

        removeMomentaryState (copy);
        // A restored block may leave text in the tree that its parameter never took (a switch at
        // "100", a value out of range): write what each parameter holds now.
        for (auto child : copy)
            if (auto* param = apvts.getParameter (child.getProperty ("id").toString()))
                child.setProperty ("value", param->convertFrom0to1 (param->getValue()), nullptr);
        copy.setProperty ("uiMode", uiEasyMode.load() ? "easy" : "advanced", nullptr);
        copy.setProperty ("uiScale", uiScale.load(), nullptr);
        copy.setProperty ("updateCheck", updateCheckEnabled.load(), nullptr);
        copy.setProperty ("abSlot", abSlot, nullptr);
        for (int slot = 0; slot < 2; ++slot)
        {
            if (slot == abSlot || ! abSlots[slot].isValid() || abSlots[slot].getNumChildren() == 0)
                continue;
            juce::ValueTree child (slotChildType (slot));
            child.appendChild (abSlots[slot].createCopy(), nullptr);
            copy.appendChild (child, nullptr);
        }
    }

    const auto ir = convolution.getStoredIr();
    if (! ir.data.isEmpty())
    {
        copy.setProperty (irNameId, ir.name, nullptr);
        copy.setProperty (irPathId, ir.path, nullptr);
        if (ir.data.getSize() <= StateBlock::maxEmbeddedIrBytes)
            copy.setProperty (irDataId, StateBlock::encodeIrData (ir.data), nullptr);
    }

    if (auto xml = copy.createXml())
        StateBlock::write (*xml, destData);
}

void VantiroAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateBlock::parse (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    const auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid())
        return;

    // The live state keeps its own type, whatever case the block spelled it in.
    juce::ValueTree live (apvts.state.getType());
    live.copyPropertiesAndChildrenFrom (restored, nullptr);
    removeMomentaryState (live);
    {
        const juce::ScopedLock lock (abLock);
        apvts.replaceState (live);
        restoreExtras (restored);
    }

    const auto irName = restored.getProperty (irNameId).toString();
    const auto irPath = restored.getProperty (irPathId).toString();
    const auto irData = restored.getProperty (irDataId).toString();
    if (irData.isNotEmpty())
    {
        juce::MemoryBlock bytes;
        if (StateBlock::decodeIrData (irData, bytes) && loadIrFromMemory (bytes, irName) && irPath.isNotEmpty())
            convolution.setIrPath (irPath);
    }
    else if (irPath.isNotEmpty() && juce::File::isAbsolutePath (irPath))
    {
        loadIrFile (juce::File (irPath));
    }
}

// The view settings and the A/B slots of a restored block; the caller holds abLock.
void VantiroAudioProcessor::restoreExtras (const juce::ValueTree& restored)
{
    if (restored.hasProperty ("uiMode"))
        uiEasyMode = restored.getProperty ("uiMode").toString() != "advanced";
    if (restored.hasProperty ("uiScale"))
        uiScale = juce::jlimit (50, 200, restored.getProperty ("uiScale").toString().getIntValue());
    if (restored.hasProperty ("updateCheck"))
        updateCheckEnabled = (bool) restored.getProperty ("updateCheck");

    const auto savedSlot = juce::jlimit (0, 1, restored.getProperty ("abSlot", 0).toString().getIntValue());
    for (int slot = 0; slot < 2; ++slot)
    {
        const auto child = restored.getChildWithName (slotChildType (slot));
        if (child.isValid() && child.getNumChildren() > 0)
            abSlots[slot] = child.getChild (0).createCopy();
    }
    if (savedSlot == 1)
        std::swap (abSlots[0], abSlots[1]);

    abSlot = 0;
    storeAbSlotLocked (0);
}

//==============================================================================
void VantiroAudioProcessor::storeAbSlot (int slot)
{
    const juce::ScopedLock lock (abLock);
    storeAbSlotLocked (slot);
}

void VantiroAudioProcessor::storeAbSlotLocked (int slot)
{
    slot = juce::jlimit (0, 1, slot);
    auto snapshot = apvts.copyState().createCopy();
    removeMomentaryState (snapshot);
    snapshot.setProperty ("abPresetName", presetStore.currentPresetName, nullptr);
    abSlots[slot] = snapshot;
}

void VantiroAudioProcessor::recallAbSlot (int slot)
{
    const juce::ScopedLock lock (abLock);
    slot = juce::jlimit (0, 1, slot);
    if (! abSlots[slot].isValid() || abSlots[slot].getNumChildren() == 0)
    {
        storeAbSlotLocked (slot);
        return;
    }

    auto copy = abSlots[slot].createCopy();
    const auto presetName = copy.getProperty ("abPresetName").toString();
    apvts.replaceState (copy);
    if (presetName.isNotEmpty())
        presetStore.currentPresetName = presetName;
}

void VantiroAudioProcessor::setAbSlot (int slot)
{
    const juce::ScopedLock lock (abLock);
    slot = juce::jlimit (0, 1, slot);
    if (slot == abSlot)
        return;
    storeAbSlotLocked (abSlot);
    abSlot = slot;
    recallAbSlot (slot);
}

int VantiroAudioProcessor::getAbSlot() const
{
    const juce::ScopedLock lock (abLock);
    return abSlot;
}

//==============================================================================
juce::StringArray VantiroAudioProcessor::listIrFiles()
{
    PresetStore::ensureFolders();
    return ImpulseResponseFiles::list (PresetStore::getImpulseResponseFolder());
}

void VantiroAudioProcessor::revealIrFolder()
{
    PresetStore::ensureFolders();
    PresetStore::getImpulseResponseFolder().revealToUser();
}

bool VantiroAudioProcessor::loadIrFile (const juce::File& file)
{
    if (! ImpulseResponseFiles::isLoadable (file))
        return false;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || ! convolution.loadFromMemory (bytes.getData(), bytes.getSize(), file.getFileName()))
        return false;

    convolution.setIrPath (file.getFullPathName());
    lastIrSize = -1.0f;
    return true;
}

bool VantiroAudioProcessor::loadIrByName (const juce::String& relativePath)
{
    const auto folder = PresetStore::getImpulseResponseFolder();
    if (relativePath.isEmpty() || juce::File::isAbsolutePath (relativePath) || relativePath.startsWithChar ('~'))
        return false;

    const auto file = folder.getChildFile (relativePath);
    if (! file.isAChildOf (folder) || ! file.existsAsFile())
        return false;
    return loadIrFile (file);
}

bool VantiroAudioProcessor::loadIrFromMemory (const juce::MemoryBlock& bytes, const juce::String& name)
{
    if (! convolution.loadFromMemory (bytes.getData(), bytes.getSize(), name))
        return false;
    lastIrSize = -1.0f;
    return true;
}

void VantiroAudioProcessor::clearIr()
{
    convolution.clear();
}

void VantiroAudioProcessor::beginIrTransfer()
{
    irTransferBuffer.reset();
    irTransferOverflowed = false;
}

void VantiroAudioProcessor::appendIrChunk (const juce::MemoryBlock& bytes)
{
    if (irTransferOverflowed)
        return;

    if ((juce::int64) (irTransferBuffer.getSize() + bytes.getSize()) > ImpulseResponseFiles::maxFileBytes)
    {
        irTransferBuffer.reset();
        irTransferOverflowed = true;
        return;
    }
    irTransferBuffer.append (bytes.getData(), bytes.getSize());
}

bool VantiroAudioProcessor::commitIrTransfer (const juce::String& name)
{
    const auto loaded = ! irTransferOverflowed && ! irTransferBuffer.isEmpty() && loadIrFromMemory (irTransferBuffer, name);
    irTransferBuffer.reset();
    irTransferOverflowed = false;
    return loaded;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantiroAudioProcessor();
}
