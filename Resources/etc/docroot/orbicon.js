// The Orbicon web page: owns the page session, lists the cameras, moves the
// chosen one while a button is held, and stores, recalls and clears presets.
'use strict';

(function () {
  const PRESET_COUNT = 10;          // presets 0 to 9
  const SESSION_POLL_MS = 4000;     // the application hands the page over after 10 s of silence
  const CHANGE_POLL_MS = 2000;

  const state = {
    session: pageSessionId(),
    owner: false,
    cameras: [],
    current: '',
    held: null,  // the move whose button is down: {move, button}
  };

  const el = (id) => document.getElementById(id);

  function pageSessionId() {
    let id = sessionStorage.getItem('orbicon-session');
    if (!id) {
      const bytes = new Uint8Array(16);
      crypto.getRandomValues(bytes);
      id = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
      sessionStorage.setItem('orbicon-session', id);
    }
    return id;
  }

  function setStatus(text, kind) {
    const status = el('status');
    status.textContent = text;
    status.dataset.state = kind;
  }

  // One request of the web API. Answers without a body resolve to null;
  // a body that is not JSON is an error.
  async function api(path, params) {
    const query = new URLSearchParams(params).toString();
    const response = await fetch(path + '?' + query, { cache: 'no-store', credentials: 'same-origin' });
    if (!response.ok)
      throw new Error('HTTP ' + response.status);
    const text = await response.text();
    if (text.trim() === '')
      return null;
    return JSON.parse(text);
  }

  // A refusal of the access check: another page or another computer holds Orbicon.
  function refused(answer) {
    return answer && answer.Result === false && (answer.Reason === 'KICKED' || answer.Reason === 'NOT_LOGIN');
  }

  // ------------------------------------------------------------ session

  async function checkSession() {
    try {
      const answer = await api('/list', { action: 'checksession', session: state.session });
      if (!answer)
        return unavailable();
      if (answer.Result === true) {
        const wasOwner = state.owner;
        state.owner = true;
        if (!wasOwner) {
          setStatus('Connected', 'ok');
          await loadCameras();
        }
      } else {
        state.owner = false;
        setStatus('Orbicon is in use on another page', 'used');
        setControlsEnabled(false);
      }
    } catch (error) {
      state.owner = false;
      setStatus('Orbicon does not answer (' + error.message + ')', 'error');
      setControlsEnabled(false);
    }
  }

  function unavailable() {
    state.owner = false;
    setStatus('The camera controls of Orbicon are not available yet', 'error');
    setControlsEnabled(false);
  }

  async function pollChanges() {
    if (!state.owner)
      return;
    try {
      const answer = await api('/list', { action: 'listchanged' });
      if (!answer)
        return;
      if (refused(answer)) {
        state.owner = false;
        setStatus('Orbicon is in use elsewhere', 'used');
        setControlsEnabled(false);
        return;
      }
      if (answer.Reason === 'WebRefresh') {
        window.location.reload();
        return;
      }
      if (answer.Result === true)
        await loadCameras();
    } catch (error) {
      setStatus('Orbicon does not answer (' + error.message + ')', 'error');
    }
  }

  // ------------------------------------------------------------ cameras

  async function loadCameras() {
    const answer = await api('/list', { action: 'getlist' });
    if (!answer || refused(answer) || !Array.isArray(answer.List)) {
      state.cameras = [];
    } else {
      state.cameras = answer.List;
    }
    const stillThere = state.cameras.some((c) => c.UvcId === state.current);
    if (!stillThere)
      state.current = '';
    renderCameras();
    if (!state.current && state.cameras.length > 0)
      await chooseCamera(state.cameras[0].UvcId);
    else
      setControlsEnabled(state.owner && state.current !== '');
  }

  function cameraTitle(camera) {
    return camera.CameraName ? camera.CameraName : camera.DevType || camera.UvcId;
  }

  function renderCameras() {
    const list = el('camera-list');
    list.replaceChildren();
    for (const camera of state.cameras) {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.uvcid = camera.UvcId;
      button.setAttribute('aria-pressed', String(camera.UvcId === state.current));
      button.textContent = cameraTitle(camera);
      const detail = document.createElement('span');
      detail.className = 'detail';
      detail.textContent = [camera.DevType, camera.UvcId, camera.Status].filter(Boolean).join(' · ');
      button.append(detail);
      button.addEventListener('click', () => chooseCamera(camera.UvcId));
      item.append(button);
      list.append(item);
    }
    el('no-cameras').hidden = state.cameras.length > 0;
    const current = state.cameras.find((c) => c.UvcId === state.current);
    el('current-camera').textContent = current ? cameraTitle(current) : '';
  }

  async function chooseCamera(uvcId) {
    releaseHeld();
    try {
      const answer = await api('/list', { action: 'set', uvcid: uvcId });
      if (answer && answer.Result === true) {
        state.current = uvcId;
      } else if (answer && answer.Reason === 'UPDATING') {
        setStatus('Orbicon is updating a device; try again later', 'used');
      }
    } catch (error) {
      setStatus('Orbicon does not answer (' + error.message + ')', 'error');
    }
    renderCameras();
    setControlsEnabled(state.owner && state.current !== '');
  }

  // --------------------------------------------------------------- moves

  function ptz(params) {
    return api('/ptz', params).catch((error) => {
      setStatus('Orbicon does not answer (' + error.message + ')', 'error');
      return null;
    });
  }

  function press(button) {
    if (button.disabled || state.held)
      return;
    state.held = { move: button.dataset.move, button };
    button.classList.add('held');
    ptz({ action: state.held.move + '1' });
  }

  // Every press ends with exactly one release, however the hold ends.
  function releaseHeld() {
    const held = state.held;
    if (!held)
      return;
    state.held = null;
    held.button.classList.remove('held');
    ptz({ action: held.move + '0' });
  }

  function wireMoveButton(button) {
    button.addEventListener('pointerdown', (event) => {
      if (event.button !== 0)
        return;
      event.preventDefault();
      try {
        // Keeps the release with this button when the pointer slides off it.
        button.setPointerCapture(event.pointerId);
      } catch (error) {
        // A pointer the browser does not track (a synthetic one) cannot be captured.
      }
      press(button);
    });
    button.addEventListener('pointerup', releaseHeld);
    button.addEventListener('pointercancel', releaseHeld);
    button.addEventListener('lostpointercapture', releaseHeld);
    button.addEventListener('keydown', (event) => {
      if ((event.key === ' ' || event.key === 'Enter') && !event.repeat) {
        event.preventDefault();
        press(button);
      }
    });
    button.addEventListener('keyup', (event) => {
      if (event.key === ' ' || event.key === 'Enter')
        releaseHeld();
    });
    button.addEventListener('blur', releaseHeld);
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  // ------------------------------------------------------------- presets

  function presetIndex() {
    return el('preset-index').value;
  }

  function wirePresets() {
    const select = el('preset-index');
    for (let i = 0; i < PRESET_COUNT; ++i) {
      const option = document.createElement('option');
      option.value = String(i);
      option.textContent = String(i);
      select.append(option);
    }
    el('preset-store').addEventListener('click', () => ptz({ action: 'setpreset', index: presetIndex() }));
    el('preset-recall').addEventListener('click', () => ptz({ action: 'gopreset', index: presetIndex() }));
    el('preset-clear').addEventListener('click', () => ptz({ action: 'clearpreset', index: presetIndex() }));
  }

  function setControlsEnabled(enabled) {
    if (!enabled)
      releaseHeld();
    for (const button of document.querySelectorAll('#ptz button, #presets button'))
      button.disabled = !enabled;
    el('preset-index').disabled = !enabled;
    // Other panels follow the page's camera and access.
    window.orbiconControls = { enabled, uvcId: state.current };
    document.dispatchEvent(new CustomEvent('orbicon:controls', { detail: window.orbiconControls }));
  }

  // ---------------------------------------------------------------- start

  function start() {
    document.querySelectorAll('button.move').forEach(wireMoveButton);
    wirePresets();
    setControlsEnabled(false);
    window.addEventListener('blur', releaseHeld);
    document.addEventListener('visibilitychange', () => {
      if (document.hidden)
        releaseHeld();
    });
    checkSession();
    setInterval(checkSession, SESSION_POLL_MS);
    setInterval(pollChanges, CHANGE_POLL_MS);
  }

  start();
})();
