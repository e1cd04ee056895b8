// The intake's record of one stream: how much of the turn's hypothesis the follower has had
// (consumed), the hypothesis before, how many of its tokens held still, where the last final's
// audio ended, and the checkpoint of the accepted words (the follower's evidence before them,
// the tokens they were taken from and their word times). DOM-free.

export function newTranscriptState() {
  return {
    consumed: 0,
    previous: [],
    stableReady: 0,
    finalEnd: -1,
    checkpoint: null,
    checkpointBoundary: 0,
    checkpointTokens: [],
    checkpointTimes: null,
    partialFinal: null,
  };
}

/** A final ends the turn: the next hypothesis starts from nothing consumed. */
export function endTurn(ts) {
  ts.consumed = 0;
  ts.previous = [];
  ts.stableReady = 0;
  ts.checkpoint = null;
  ts.checkpointTimes = null;
}

// A relay reconnect starts a new upstream stream: its times and turn begin afresh.
export function resetAfterRelayReconnect(ts) {
  endTurn(ts);
  ts.finalEnd = -1;
  ts.partialFinal = null;
}
