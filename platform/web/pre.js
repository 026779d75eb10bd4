// Runs inside the generated module before the game's main(): the player's folder in the browser's
// persistent storage, written through after every change, and the page-facing driver.
//
// /data is an IndexedDB-backed folder (IDBFS). It is read in before main() starts, so the game finds
// its database and settings as on any other platform. Every write, rename, truncation or removal
// under it schedules a copy back to IndexedDB at the end of the current task: the game's statements
// and its settings writes all run synchronously inside one frame, so by then every transaction that
// frame committed is complete, and the copy is one IndexedDB transaction (all files or none). A tab
// closed before the copy ends loses that frame's changes only.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  var DATA = '/data';
  FS.mkdir(DATA);
  FS.mount(IDBFS, {}, DATA);
  addRunDependency('tarncup-data');
  // Progress that could not be read in is never written over: this run then keeps nothing.
  var readFailed = false;
  FS.syncfs(true, function (err) {
    if (err) {
      readFailed = true;
      console.warn('tarncup: the saved progress could not be read (' + err + '); this visit saves nothing');
    }
    removeRunDependency('tarncup-data');
  });
  // Asks the browser to keep the storage under pressure, as an app's files are kept.
  if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(function () {});

  var syncing = false;
  var again = false;
  var scheduled = false;
  var waiters = [];
  function persist() {
    scheduled = false;
    if (syncing) {
      again = true;
      return;
    }
    syncing = true;
    var done = waiters;
    waiters = [];
    FS.syncfs(false, function (err) {
      syncing = false;
      if (err) console.warn('tarncup: progress not saved to the browser storage: ' + err);
      done.forEach(function (f) { f(); });
      if (again) {
        again = false;
        schedule();
      }
    });
  }
  function schedule() {
    if (readFailed) return;
    if (!scheduled) {
      scheduled = true;
      setTimeout(persist, 0);
    }
  }
  function underData(path) {
    return typeof path === 'string' && (path === DATA || path.indexOf(DATA + '/') === 0);
  }
  function watch(name, pathOf) {
    var original = FS[name];
    FS[name] = function () {
      var result = original.apply(this, arguments);
      if (underData(pathOf(arguments))) schedule();
      return result;
    };
  }
  watch('write', function (a) { return a[0] && a[0].path; });
  watch('ftruncate', function (a) { var s = FS.getStream(a[0]); return s && s.path; });
  watch('truncate', function (a) { return typeof a[0] === 'string' ? FS.lookupPath(a[0]).path : null; });
  watch('rename', function (a) { return a[1]; });
  watch('unlink', function (a) { return a[0]; });
  watch('rmdir', function (a) { return a[0]; });
  watch('mkdir', function (a) { return a[0]; });

  // Resolves once everything written so far is in IndexedDB (tests, and the page before it goes).
  Module['tarncupFlush'] = function () {
    return new Promise(function (resolve) {
      if (readFailed) return resolve();
      waiters.push(resolve);
      schedule();
    });
  };
});
