// Runs in the page before its scripts: a stand-in for the editor behind window.__JUCE__, so the
// framework's own page module runs unchanged. It records every native call and relay event and
// answers through backend.emitByBackend, as the editor does.
export function installFakeBackend(config) {
  const fake = {
    calls: [],
    relay: [],
    requested: new Set(),
    propertiesSent: new Set(),
    autoProperties: config.autoProperties !== false,
    drop: {},
    params: config.params,
    viewState: config.viewState,
    irInfo: config.irInfo,
    presetInfo: config.presetInfo,
    answers: {},
  };
  const emit = (id, payload) => window.__JUCE__.backend.emitByBackend(id, JSON.stringify(payload));

  fake.sendProperties = (id) => {
    if (fake.propertiesSent.has(id)) return;
    fake.propertiesSent.add(id);
    const name = id.replace(/^__juce__(slider|comboBox|toggle)/, "");
    if (id.startsWith("__juce__slider")) {
      const r = config.sliders[name];
      emit(id, { eventType: "propertiesChanged", start: r.min, end: r.max, skew: r.skew, name, label: "", numSteps: 100, interval: 0, parameterIndex: -1 });
    } else if (id.startsWith("__juce__comboBox")) {
      emit(id, { eventType: "propertiesChanged", name, parameterIndex: -1, choices: config.combos[name] });
    } else {
      emit(id, { eventType: "propertiesChanged", name, parameterIndex: -1 });
    }
  };
  fake.sendAllProperties = () => { for (const id of fake.requested) fake.sendProperties(id); };

  const presetAnswer = (current) => {
    if (current !== undefined) fake.presetInfo.current = current;
    return fake.presetInfo;
  };
  const defaults = {
    getAllParams: () => fake.params,
    getViewState: () => fake.viewState,
    getMeters: () => ({ trigger: -20, gain: 0.5, wet: -100 }),
    getIRInfo: () => fake.irInfo,
    loadIRByName: (name) => ({ ...fake.irInfo, hasIR: true, name }),
    browseIR: () => fake.irInfo,
    clearIR: () => ({ ...fake.irInfo, hasIR: false, name: "" }),
    irBegin: () => true,
    irChunk: () => true,
    irCommit: (name) => ({ ...fake.irInfo, hasIR: true, name }),
    getPresets: () => presetAnswer(),
    loadPreset: (name) => presetAnswer(name),
    savePreset: (name) => {
      fake.presetInfo.presets = [...fake.presetInfo.presets, { name, factory: false, category: "" }];
      return presetAnswer(name);
    },
    deletePreset: (name) => {
      fake.presetInfo.presets = fake.presetInfo.presets.filter((p) => p.name !== name);
      return presetAnswer(fake.presetInfo.current === name ? "Init" : undefined);
    },
    abSetSlot: (slot) => slot,
    setUpdateCheck: (on) => on,
  };

  function invoke({ name, params, resultId }) {
    fake.calls.push({ name, params, at: performance.now() });
    if (fake.drop[name] > 0) { fake.drop[name]--; return; }
    const answer = fake.answers[name] ?? defaults[name];
    const result = answer ? answer(...params) : undefined;
    queueMicrotask(() => emit("__juce__complete", { promiseId: resultId, result }));
  }

  window.__fake = fake;
  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: ["linux"],
      __juce__functions: config.functions,
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: Object.keys(config.sliders),
      __juce__toggles: config.toggles,
      __juce__comboBoxes: Object.keys(config.combos),
    },
    postMessage(text) {
      const { eventId, payload } = JSON.parse(text);
      if (eventId === "__juce__invoke") { invoke(payload); return; }
      if (payload?.eventType === "requestInitialUpdate") {
        fake.requested.add(eventId);
        if (fake.autoProperties) queueMicrotask(() => fake.sendProperties(eventId));
        return;
      }
      fake.relay.push({ id: eventId, ...payload });
    },
  };
}

export function watchPolicyViolations() {
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => {
    window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
}
