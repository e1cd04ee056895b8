// Microphone capture worklet.
