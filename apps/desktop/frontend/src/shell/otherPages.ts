// Every page but the dashboard, in one module: the page's script fetches it
// (as one file, compressed as a whole) when the first of them is opened.
export { BusinessPage } from '../pages/BusinessPage';
export { CleanupPage } from '../pages/CleanupPage';
export { GameBoosterPage } from '../pages/game/GameBoosterPage';
export { HistoryPage } from '../pages/HistoryPage';
export { MonitoringPage } from '../pages/MonitoringPage';
export { ProcessesPage } from '../pages/ProcessesPage';
export { QuickOptimizePage } from '../pages/QuickOptimizePage';
export { SettingsPage } from '../pages/SettingsPage';
export { StartupPage } from '../pages/StartupPage';
