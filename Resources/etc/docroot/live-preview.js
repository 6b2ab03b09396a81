// The live preview panel: starts the camera video through "/video", shows
// its frames ("show") one after the other, changes the quality, and stops
// the video while the tab is hidden and when the page is left. Orbicon holds
// a "show" until the camera's next frame, so the next one is asked for as
// soon as a picture is in; a video left running by a reload starts again.

import { blocker, call, el, every, onVisibility, page, picture, report, say, setDisabled, showWhy, watch } from './orbicon.js';

// The gap after a round that brought no picture (none stored yet, an error).
const kFrameGapMs = 60;
// Kept for this tab: the video was running when the page was left.
const kRunningKey = 'orbicon.live.running';
const panel = { running: false, resume: false, frames: 0, uvcId: '', reloaded: false };
let shownUrl = '';
let why = 'Connecting to Orbicon…';

function remember(running) {
  try {
    if (running)
      sessionStorage.setItem(kRunningKey, '1');
    else
      sessionStorage.removeItem(kRunningKey);
  } catch (error) {
    // Without storage a reload does not resume.
  }
}

function wasRunning() {
  try {
    return sessionStorage.getItem(kRunningKey) === '1';
  } catch (error) {
    return false;
  }
}

// No picture once the video has stopped: the last frame is not the camera now.
function clearPicture() {
  const image = el('live-image');
  image.hidden = true;
  image.removeAttribute('src');
  el('live-idle').hidden = false;
  el('live-size').value = '';
  if (shownUrl)
    URL.revokeObjectURL(shownUrl);
  shownUrl = '';
}

function render() {
  why = blocker();
  if (why && panel.running) {
    // The video cannot go on: nobody may ask for its frames.
    panel.running = false;
    frames.stop();
    clearPicture();
    say('live-status', 'Stopped: ' + why, 'error');
  }
  if (page.uvcId !== panel.uvcId) {
    if (panel.running && panel.uvcId)
      stop();
    panel.uvcId = page.uvcId;
  }
  if (!why && !panel.reloaded) {
    panel.reloaded = true;
    if (wasRunning() && !panel.running)
      start();
  }
  setDisabled(el('live-start'), why || (panel.running ? 'The video is running' : ''));
  setDisabled(el('live-stop'), why || (panel.running ? '' : 'The video is not running'));
  setDisabled(el('live-quality'), why || (panel.running ? '' : 'Start the video first'));
  showWhy('live', why);
}

function started(r, what) {
  panel.running = r.ok;
  remember(r.ok);
  say('live-status', r.ok ? what : 'The video did not start: ' + r.message, r.ok ? 'ok' : 'error');
  if (r.ok) {
    frames.start();
  } else {
    frames.stop();
    clearPicture();
  }
  render();
}

async function start() {
  started(await call('/video', { action: 'start', streamindex: '0', UVCID: page.uvcId }), 'Live');
}

async function stop() {
  panel.running = false;
  panel.resume = false;
  remember(false);
  frames.stop();
  clearPicture();
  render();
  const r = await call('/video', { action: 'stop', streamindex: '0', UVCID: panel.uvcId });
  report('live-status', r, 'Stopped');
}

async function setQuality() {
  const quality = el('live-quality');
  const text = quality.options[quality.selectedIndex].textContent;
  started(await call('/video', { action: 'setquality', level: quality.value, UVCID: page.uvcId }), 'Live, ' + text);
}

// One frame at a time: the next request goes out once this one is shown.
async function nextFrame() {
  if (!panel.running)
    return kFrameGapMs;
  const blob = await picture('/video', { action: 'show', streamindex: '0' });
  if (!blob || !panel.running)
    return kFrameGapMs;
  const url = URL.createObjectURL(blob);
  const image = el('live-image');
  image.src = url;
  image.hidden = false;
  el('live-idle').hidden = true;
  if (shownUrl)
    URL.revokeObjectURL(shownUrl);
  shownUrl = url;
  panel.frames += 1;
  image.dataset.frames = String(panel.frames);
  return 0;
}

const frames = every(kFrameGapMs, nextFrame, { start: false });

function stopQuietly() {
  const query = new URLSearchParams({ action: 'stop', streamindex: '0', UVCID: panel.uvcId }).toString();
  fetch('/video?' + query, { cache: 'no-store', credentials: 'same-origin', keepalive: true });
}

function leave() {
  if (!panel.running)
    return;
  panel.running = false;
  frames.stop();
  stopQuietly();
}

// A hidden tab shows nobody the video: the camera stops until it is shown.
onVisibility((shown) => {
  if (!shown && panel.running) {
    panel.resume = true;
    leave();
    say('live-status', 'Paused while the page is hidden');
  } else if (shown && panel.resume) {
    panel.resume = false;
    if (!blocker())
      start();
  }
});

el('live-start').addEventListener('click', start);
el('live-stop').addEventListener('click', stop);
el('live-quality').addEventListener('change', setQuality);
el('live-image').addEventListener('load', () => {
  el('live-size').value = el('live-image').naturalWidth + ' x ' + el('live-image').naturalHeight;
});
window.addEventListener('pagehide', leave);
watch(render);
