// The guide's search: the pages' texts are read from this index (a page opened from a
// file may not read other files), and every word of the query must occur.
var pages = [
  ["quickstart.html", "Quick start", "first backup new task sources destination run now schedule tray exit notification area daemon"],
  ["tasks.html", "Tasks and the main window", "groups all tasks drag move task list columns sort view icons keypad last run start pause stop global suspend disable scheduler log search save copy clear colours font status bar close exit tray"],
  ["schedules.html", "Schedules and triggers", "schedule rules once minutes hours daily weekly monthly startup shutdown missed folder changes removable disk label serial hot key five seconds systemd timer crontab disable scheduler"],
  ["destinations.html", "Destinations", "local network folder removable disk temporary name index file idx ftp proxy passive active tls certificate versions deleted files obsolete archive trash file manager compression zip password encryption archiver"],
  ["commandlineoptions.html", "Command-line switches", "runtask runtaskbyid rungroup runall exitwhenidle exit exitnow silent suspend icon systemstartup showaboutbox help switches second start"],
  ["cli.html", "quillbarrow-cli", "terminal list show add set duplicate delete groups run log options export import daemon service systemd send exit codes"]
];

function runSearch() {
  var query = document.getElementById("search").value.toLowerCase().trim();
  var results = document.getElementById("results");
  results.innerHTML = "";
  if (!query) return false;
  var words = query.split(/\s+/);
  var found = 0;
  pages.forEach(function (page) {
    var text = (page[1] + " " + page[2]).toLowerCase();
    if (words.every(function (w) { return text.indexOf(w) >= 0; })) {
      var item = document.createElement("li");
      var link = document.createElement("a");
      link.href = page[0];
      link.textContent = page[1];
      item.appendChild(link);
      results.appendChild(item);
      found++;
    }
  });
  if (!found) {
    var none = document.createElement("li");
    none.textContent = "Nothing found for \u201c" + query + "\u201d.";
    results.appendChild(none);
  }
  return false;
}

if (location.hash === "#search") document.getElementById("search").focus();
