// A timer in a worker: a hidden tab's own timers fire at most once a
// second, a worker's keep their time, so an online game in a hidden tab
// keeps its pace (the program sleeps on it while the tab is hidden). null
// where the browser makes no worker, and the page's own timers serve.
export function makeTimer() {
  if (typeof Worker === 'undefined') return null;
  let worker;
  try {
    worker = new Worker(URL.createObjectURL(new Blob(
      ['onmessage = function (e) { setTimeout(function () { postMessage(e.data[0]); }, ' +
       'e.data[1]); };'], {type: 'text/javascript'})));
  } catch (error) {
    return null;
  }
  const waiting = new Map();
  let next = 0;
  worker.onmessage = function (event) {
    const wake = waiting.get(event.data);
    waiting.delete(event.data);
    if (wake) wake();
  };
  return {
    sleep: function (ms) {
      return new Promise(function (resolve) {
        waiting.set(next, resolve);
        worker.postMessage([next++, ms]);
      });
    },
  };
}
