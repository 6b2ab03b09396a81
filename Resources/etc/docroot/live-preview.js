// The live preview panel: starts the camera video through "/video", polls
// its frames ("show") into the picture, changes the quality, and stops the
// video when the page is left.

const el = (id) => document.getElementById(id);
const panel = { enabled: false, uvcId: '', running: false, polling: false, frames: 0 };
const kFrameGapMs = 60;
let shownUrl = '';

function say(text, kind = 'ok') {
  const status = el('live-status');
  status.textContent = text;
  status.dataset.state = kind;
}

async function video(params, init = {}) {
  const query = new URLSearchParams({ ...params, UVCID: panel.uvcId }).toString();
  const response = await fetch('/video?' + query, { cache: 'no-store', credentials: 'same-origin', ...init });
  if (!response.ok)
    throw new Error('HTTP ' + response.status);
  const text = await response.text();
  return text.trim() === '' ? null : JSON.parse(text);
}

function showButtons() {
  el('live-start').disabled = !panel.enabled || panel.running;
  el('live-stop').disabled = !panel.enabled || !panel.running;
  el('live-quality').disabled = !panel.enabled || !panel.running;
}

function started(answer, what) {
  if (answer && answer.Result === true) {
    panel.running = true;
    say(what, 'ok');
    pollFrames();
  } else {
    panel.running = false;
    say('The video did not start (' + ((answer && answer.Reason) || 'no answer') + ')', 'error');
  }
  showButtons();
}

async function start() {
  try {
    started(await video({ action: 'start', streamindex: '0' }), 'Live');
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
  }
}

async function stop() {
  panel.running = false;
  showButtons();
  try {
    await video({ action: 'stop', streamindex: '0' });
    say('Stopped', 'ok');
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
  }
}

async function setQuality() {
  try {
    started(await video({ action: 'setquality', level: el('live-quality').value }), 'Live, ' + el('live-quality').value);
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
  }
}

// One frame at a time: the next request goes out once this one is shown.
async function pollFrames() {
  if (panel.polling)
    return;
  panel.polling = true;
  while (panel.running) {
    try {
      const response = await fetch('/video?action=show&streamindex=0', { cache: 'no-store', credentials: 'same-origin' });
      if (response.headers.get('camera-status') === 'OK') {
        const picture = await response.blob();
        if (picture.size > 0) {
          const url = URL.createObjectURL(picture);
          el('live-image').src = url;
          if (shownUrl)
            URL.revokeObjectURL(shownUrl);
          shownUrl = url;
          panel.frames += 1;
          el('live-image').dataset.frames = String(panel.frames);
        }
      } else {
        await response.arrayBuffer();
      }
    } catch (error) {
      say('Orbicon does not answer (' + error.message + ')', 'error');
    }
    await new Promise((resolve) => setTimeout(resolve, kFrameGapMs));
  }
  panel.polling = false;
}

function leave() {
  if (!panel.running)
    return;
  panel.running = false;
  const query = new URLSearchParams({ action: 'stop', streamindex: '0', UVCID: panel.uvcId }).toString();
  fetch('/video?' + query, { cache: 'no-store', credentials: 'same-origin', keepalive: true });
}

function startPanel() {
  el('live-start').addEventListener('click', start);
  el('live-stop').addEventListener('click', stop);
  el('live-quality').addEventListener('change', setQuality);
  el('live-image').addEventListener('load', () => {
    el('live-size').value = el('live-image').naturalWidth + ' x ' + el('live-image').naturalHeight;
  });
  window.addEventListener('pagehide', leave);
  const followControls = (detail) => {
    if (detail.uvcId !== panel.uvcId && panel.running)
      stop();
    panel.uvcId = detail.uvcId;
    panel.enabled = detail.enabled;
    if (!panel.enabled)
      panel.running = false;
    showButtons();
  };
  showButtons();
  document.addEventListener('orbicon:controls', (event) => followControls(event.detail));
  if (window.orbiconControls)
    followControls(window.orbiconControls);
}

startPanel();
