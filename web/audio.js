// The one audio context of the page, made before the program starts (it
// starts suspended), so a key press never waits for it: the first key
// press or click only lets it run. The program asks for it with want()
// while sound plays and lets it sleep while all is quiet. null where the
// browser has none.
export function makeAudio() {
  const AudioContextType = window.AudioContext || window.webkitAudioContext;
  if (!AudioContextType) return null;
  let context;
  try {
    context = new AudioContextType({sampleRate: 44100});
  } catch (error) {
    context = new AudioContextType();
  }
  const audio = {
    context: context,
    wanted: false,
    // Whether the browser lets the page play (after a key press or click).
    allowed: context.state === 'running',
    want: function (on) {
      audio.wanted = on;
      if (on && audio.allowed) context.resume();
      else if (!on) context.suspend();
      return on && audio.allowed ? 1 : 0;
    },
  };
  function gesture() {
    // Esc is no such gesture to the browser (it lets no page start sound).
    if (navigator.userActivation && !navigator.userActivation.hasBeenActive) return;
    audio.allowed = true;
    if (audio.wanted) context.resume();
    else context.resume().then(function () { if (!audio.wanted) context.suspend(); });
    window.removeEventListener('keydown', gesture, true);
    window.removeEventListener('pointerdown', gesture, true);
  }
  if (!audio.allowed) {
    window.addEventListener('keydown', gesture, true);
    window.addEventListener('pointerdown', gesture, true);
  } else {
    context.suspend();
  }
  return audio;
}
