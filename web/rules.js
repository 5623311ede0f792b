// Which controls do not apply under the current settings, as one pure function of the values, so
// the page applies it in one place and the rules can be checked as a table.

export function conditionalStates(values, hasIR) {
  const dim = [];
  const when = (cond, ...ids) => { if (cond) dim.push(...ids); };
  const sync = values.dlySync, ping = values.dlyPingPong;
  const convolution = values.revEngine === 2;

  when(values.trigMode !== 1, "gateShape");
  when(sync, "dlyTime");
  when(!sync, "dlyDivision");
  when(sync || !ping, "dlyTimeR");
  when(!sync || !ping, "dlyDivisionR");
  when(values.revPreSync, "revPredelay");
  when(!values.revPreSync, "revPreDiv");
  when(convolution, "revFreeze");
  when(!values.revOn, "shimOn", "shimmerAmount", "shimmerFeedback", "shimmerInterval");
  when(!values.revOn, "revLevel");
  when(!values.dlyOn, "dlyLevel");
  when(!values.trigOn, "trigDepth");
  when(!values.outOn, "wetLevel");
  when(values.eqLowType !== 1, "eqLowSlope");
  when(values.eqHighType !== 1, "eqHighSlope");

  return {
    dimmed: new Set(dim),
    labels: { dlyDivision: ping ? "Division L" : "Division", dlyTime: ping ? "Time L" : "Time" },
    engine: values.revEngine,
    shimmerBypassed: !values.revOn || !values.shimOn,
    irPanelShown: convolution,
    irWarningShown: convolution && !hasIR,
  };
}
